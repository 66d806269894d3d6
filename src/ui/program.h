// Start-up and shutdown of the program.
#pragma once

#include <QString>

#include "text/text.h"

namespace lilan {

// The settings file in `folder`: `folder` + "/栎岚文摘机.ini", as local text.
Text settingsFilePath(const QString& folder);

// This program's folder in the user's configuration folder: "lilan-digest" in
// `xdgConfigHome` when that is an absolute path (the desktop's rule for that variable),
// else in `home` + "/.config".
QString userSettingsFolder(const QString& xdgConfigHome, const QString& home);

// Where the settings file lives.
struct SettingsPlace {
    Text path;          // local text
    bool besideProgram; // false: in the user's configuration folder
};

// Beside the program when its folder takes new files, as a copy kept in a folder of the
// user's own does; otherwise (an installed copy) in `userFolder`. Decided by trying, so a
// read-only medium, a folder of another user or a system folder all count alike. Leaves
// both folders as they were.
SettingsPlace chooseSettingsPlace(const QString& programFolder, const QString& userFolder);

// The program: creates the long-lived objects, opens the settings file, shows the main
// window and runs the event loop until the main window has closed. SIGTERM, SIGINT and
// SIGHUP close the main window as the user would, so a logout keeps the settings.
int runProgram(int argc, char** argv);

} // namespace lilan
