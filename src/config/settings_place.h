// Where the settings file lives, decided the same way by every front end, so that the window
// and the command line read one file.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace lilan {

// The settings file in `folder` (UTF-8): `folder` + "/栎岚文摘机.ini", as local text.
Text settingsFilePath(std::string_view folder);

// The file `fileName` (UTF-8) in the folder of the settings file `settingsPath` (local text),
// as local text: what the program keeps beside its settings (the record of harvested
// comments).
Text besideSettingsFile(const Text& settingsPath, std::string_view fileName);

// This program's folder in the user's configuration folder (UTF-8): "lilan-digest" in
// `xdgConfigHome` when that is an absolute path (the desktop's rule for that variable),
// else in `home` + "/.config".
std::string userSettingsFolder(std::string_view xdgConfigHome, std::string_view home);

// The same folder on Windows (UTF-8, "/" between its parts): "lilan-digest" in the user's
// roaming application data, `appData` (the APPDATA variable) when that is an absolute path,
// else `home` + "/AppData/Roaming", where Windows keeps it unless told otherwise.
std::string windowsUserSettingsFolder(std::string_view appData, std::string_view home);

struct SettingsPlace {
    Text path;          // local text
    bool besideProgram; // false: in the user's configuration folder
};

// Beside the program when its folder takes new files, as a copy kept in a folder of the
// user's own does; otherwise (an installed copy) in `userFolder`. Decided by trying, so a
// read-only medium, a folder of another user or a system folder all count alike. Leaves
// both folders as they were.
SettingsPlace chooseSettingsPlace(std::string_view programFolder, std::string_view userFolder);

// The place for this program, from its own folder, the environment and the home folder: the
// user's folder is userSettingsFolder() on POSIX and windowsUserSettingsFolder() on Windows.
// `userFolder`, when given, receives the user's configuration folder (UTF-8).
SettingsPlace programSettingsPlace(std::string* userFolder = nullptr);

} // namespace lilan
