#include "config/settings_place.h"

#include <cerrno>

#include "os/files.h"
#include "os/system.h"
#include "text/encoding.h"

namespace lilan {
namespace {

// The name the program goes by on the desktop: its executable, its desktop entry, its icon
// and its folder in the user's configuration folder.
constexpr std::string_view kDesktopName = "lilan-digest";

// True when `folder` takes a new file. Tried with a file of a unique name, removed at once,
// rather than with the settings file itself: that may be open in another running copy of
// the program. A new file, not only a writable settings file, is what counts, so that a
// save may replace the settings file whole through a new file beside it.
bool takesNewFiles(std::string_view folder) {
    const std::string probe = std::string(folder) + "/.lilan-digest-probe-" + std::to_string(os::processId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = probe + "-" + std::to_string(attempt);
        os::File file;
        const int error = file.open(name, os::File::Mode::CreateNew);
        if (error == EEXIST) continue; // another copy's probe, or one left by a kill
        if (error != 0) return false;
        file.close();
        os::removeFile(name);
        return true;
    }
    return false;
}

} // namespace

Text settingsFilePath(std::string_view folder) {
    return fromUtf8(std::string(folder) + "/栎岚文摘机.ini");
}

Text besideSettingsFile(const Text& settingsPath, std::string_view fileName) {
    // Cut in UTF-8, where no byte of a character can pass for a backslash; Windows takes
    // either separator. A name without a folder is in the current one.
#ifdef _WIN32
    constexpr const char* separators = "/\\";
#else
    constexpr const char* separators = "/";
#endif
    const std::string path = toUtf8(settingsPath);
    const size_t cut = path.find_last_of(separators);
    const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut);
    return fromUtf8(folder + "/" + std::string(fileName));
}

std::string userSettingsFolder(std::string_view xdgConfigHome, std::string_view home) {
    const std::string base =
        xdgConfigHome.starts_with('/') ? std::string(xdgConfigHome) : std::string(home) + "/.config";
    return base + "/" + std::string(kDesktopName);
}

std::string windowsUserSettingsFolder(std::string_view appData, std::string_view home) {
    std::string base(appData);
    for (char& c : base)
        if (c == '\\') c = '/';
    // "C:/..." or a network share's "//server/...": a relative value or a bare "C:" would put
    // the settings wherever the program happened to be started.
    const bool absolute = (base.size() >= 3 && base[1] == ':' && base[2] == '/') || base.starts_with("//");
    if (!absolute) base = std::string(home) + "/AppData/Roaming";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/" + std::string(kDesktopName);
}

SettingsPlace chooseSettingsPlace(std::string_view programFolder, std::string_view userFolder) {
    if (takesNewFiles(programFolder)) return {settingsFilePath(programFolder), true};
    return {settingsFilePath(userFolder), false};
}

SettingsPlace programSettingsPlace(std::string* userFolder) {
#ifdef _WIN32
    // XDG_CONFIG_HOME means nothing to Windows, though Wine passes Linux's value through.
    const std::string user = windowsUserSettingsFolder(os::environmentVariable("APPDATA"), os::homeFolder());
#else
    const std::string user = userSettingsFolder(os::environmentVariable("XDG_CONFIG_HOME"), os::homeFolder());
#endif
    if (userFolder) *userFolder = user;
    return chooseSettingsPlace(os::programFolder(), user);
}

} // namespace lilan
