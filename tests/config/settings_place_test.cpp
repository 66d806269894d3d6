// Where the settings file lives: the rule both front ends share.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <optional>

#include "config/settings_place.h"
#include "os/system.h"
#include "support/memory_form.h"
#include "support/temp_folder.h"
#ifndef _WIN32
#include <sys/stat.h>

#include "support/privileges.h"
#endif

namespace lilan::testing {
namespace {

namespace fs = std::filesystem;

TEST(SettingsFilePath, IsTheIniInTheFolder) {
    EXPECT_EQ(u8(settingsFilePath("/opt/栎岚 工具")), "/opt/栎岚 工具/栎岚文摘机.ini");
}

TEST(UserSettingsFolder, IsInXdgConfigHomeWhenAbsoluteElseInTheHomesConfigFolder) {
    struct Case {
        const char* xdgConfigHome;
        const char* folder;
    };
    const Case cases[] = {
        {"/数据/我的 配置", "/数据/我的 配置/lilan-digest"},
        {"", "/home/栎岚/.config/lilan-digest"},
        {"相对/配置", "/home/栎岚/.config/lilan-digest"}, // a relative value is to be ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdgConfigHome);
        EXPECT_EQ(userSettingsFolder(c.xdgConfigHome, "/home/栎岚"), c.folder);
    }
}

TEST(WindowsUserSettingsFolder, IsInAppDataWhenAbsoluteElseInTheHomesRoamingFolder) {
    struct Case {
        const char* appData;
        const char* folder;
    };
    const Case cases[] = {
        {R"(C:\Users\栎岚\AppData\Roaming)", "C:/Users/栎岚/AppData/Roaming/lilan-digest"},
        {"D:/数据/我的 配置/", "D:/数据/我的 配置/lilan-digest"},
        {R"(\\服务器\共享\配置)", "//服务器/共享/配置/lilan-digest"},
        {"", "C:/Users/栎岚/AppData/Roaming/lilan-digest"},
        {"配置", "C:/Users/栎岚/AppData/Roaming/lilan-digest"},   // relative: ignored
        {"C:配置", "C:/Users/栎岚/AppData/Roaming/lilan-digest"}, // relative to the drive's folder
        // XDG_CONFIG_HOME's kind of value, which Wine passes through from Linux, is no
        // Windows folder.
        {"/home/栎岚/.config", "C:/Users/栎岚/AppData/Roaming/lilan-digest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appData);
        EXPECT_EQ(windowsUserSettingsFolder(c.appData, "C:/Users/栎岚"), c.folder);
    }
}

#ifdef _WIN32
// The program's own choice on Windows: the user's folder comes from APPDATA, never from
// XDG_CONFIG_HOME, whatever the latter says.
TEST(ProgramSettingsPlace, TakesTheUsersFolderFromAppData) {
    std::string userFolder;
    programSettingsPlace(&userFolder);
    EXPECT_EQ(userFolder, windowsUserSettingsFolder(os::environmentVariable("APPDATA"), os::homeFolder()));
    EXPECT_TRUE(userFolder.ends_with("/lilan-digest")) << userFolder;
    EXPECT_EQ(userFolder.find(".config"), std::string::npos) << userFolder;
}
#endif

#ifndef _WIN32
// Whatever lies directly in `folder`, with the bytes of each file.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = readBytes(entry.path());
    return files;
}

TEST(SettingsPlace, IsBesideAProgramWhoseFolderTakesNewFilesElseTheUsersFolder) {
    struct Case {
        const char* name;
        bool readOnlyFolder;
        const char* iniBefore; // nullptr: no settings file beside the program
        mode_t iniMode;
        bool beside;
    };
    const Case cases[] = {
        {"writable folder", false, nullptr, 0, true},
        {"writable folder with settings", false, "[基本配置]\r\n等待=777", 0644, true},
        // A save replaces the file through a new one, which the folder takes.
        {"writable folder, read-only settings", false, "[基本配置]\r\n等待=777", 0444, true},
        {"read-only folder", true, nullptr, 0, false},
        // The file could be written in place, but a save needs a new file in the folder.
        {"read-only folder, writable settings", true, "[基本配置]\r\n等待=777", 0666, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path programFolder = folder / "程序 所在";
        const fs::path userFolder = folder / "家/.config/lilan-digest";
        fs::create_directories(programFolder);
        if (c.iniBefore) {
            writeBytes(programFolder / "栎岚文摘机.ini", gb(c.iniBefore));
            ::chmod((programFolder / "栎岚文摘机.ini").c_str(), c.iniMode);
        }
        const auto before = snapshot(programFolder);

        SettingsPlace place;
        {
            std::optional<ReadOnlyFolder> readOnly;
            if (c.readOnlyFolder) readOnly.emplace(programFolder);
            WithoutFileOverride asAUser;
            if (c.readOnlyFolder) {
                const fs::path attempt = programFolder / "试写";
                ASSERT_LT(::open(attempt.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), 0)
                    << "this test needs a folder it cannot write to";
            }
            place = chooseSettingsPlace(programFolder.string(), userFolder.string());
        }

        EXPECT_EQ(place.besideProgram, c.beside);
        const fs::path expected = (c.beside ? programFolder : userFolder) / "栎岚文摘机.ini";
        EXPECT_EQ(u8(place.path), expected.string());
        // Choosing changes nothing: no trace of the attempt, no folder made yet.
        EXPECT_EQ(snapshot(programFolder), before);
        EXPECT_FALSE(fs::exists(folder / "家"));
    }
}
#endif

} // namespace
} // namespace lilan::testing
