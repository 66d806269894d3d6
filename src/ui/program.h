// Start-up and shutdown of the program.
#pragma once

namespace lilan {

// The program: creates the long-lived objects, opens the settings file, shows the main
// window and runs the event loop until the main window has closed. SIGTERM, SIGINT and
// SIGHUP close the main window as the user would, so a logout keeps the settings.
int runProgram(int argc, char** argv);

} // namespace lilan
