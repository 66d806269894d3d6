// The program without a window: `lilan-digest --collect [--settings FILE] [--preview]` runs the
// collection the main window would run with its saved settings, for scheduled tasks (cron,
// systemd timers, the Windows Task Scheduler). Needs no display and no window system.
#pragma once

#include <string>
#include <vector>

namespace lilan {

// How a command-line run ended, for the script that started it.
enum ExitStatus : int {
    kCollected = 0,        // every address collected
    kSomeFailed = 1,       // done, but some addresses failed (listed beside the address list)
    kNothingRan = 2,       // no template, settings or address list unreadable, a wrong option
    kArticleUnwritten = 3, // an article could not be written
    kInterrupted = 130,    // stopped by SIGINT (Ctrl+C)
    kTerminated = 143,     // stopped by SIGTERM or SIGHUP (the console's close)
};

// The arguments are UTF-8, the program's name first (os::utf8Arguments).

// Whether the arguments ask for the command line rather than the window: any of its options.
bool wantsCommandLine(const std::vector<std::string>& arguments);

// Runs the command line and gives the exit status. Standard error gets a line per address
// and a summary, standard output only a preview's article or the help.
int runCommandLine(const std::vector<std::string>& arguments);

} // namespace lilan
