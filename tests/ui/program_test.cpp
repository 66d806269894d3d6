// The program as a whole: started from a folder whose path holds Chinese characters, ended
// the way a desktop session ends it, and the offline demo's folder driving a whole run.
#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>

#include "support/process_state.h"
#endif

#include "support/fixture_site.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui_support.h"

namespace lilan::testing {
namespace {

#ifdef _WIN32
// True once process `pid` shows a window of its own. The Windows way to end a program as a
// session's end does is a close request to its windows (WM_CLOSE, which QProcess::terminate
// sends), so the program must have its window up to be asked.
bool showsWindow(qint64 pid) {
    struct Search {
        DWORD pid;
        bool found;
    } search{static_cast<DWORD>(pid), false};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner != s->pid || !::IsWindowVisible(window)) return TRUE;
            s->found = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
#endif

// Whatever lies directly in `folder`, with the bytes of each file.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[utf8Of(entry.path().filename())] = readBytes(entry.path());
    return files;
}

TEST(Program, StartsFromAChineseFolderAndSavesWhenTheSessionEndsIt) {
    struct Case {
        const char* name;
        const char* iniBefore; // UTF-8 lines joined by CR LF; nullptr: no settings file
        const char* waitAfter;
    };
    const Case cases[] = {
        {"saved settings", "[基本配置]\r\n等待=777\r\n新闻地址=/某处/地址 列表.txt", "等待=777"},
        {"no settings file", nullptr, "等待=500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiTempFolder folder;
        const fs::path programFolder = folder.file("程序 所在 文件夹");
        fs::create_directories(programFolder);
        const fs::path program = programFolder / fs::path(LILAN_PROGRAM).filename();
        fs::copy_file(LILAN_PROGRAM, program);
#ifndef _WIN32
        ::chmod(program.c_str(), 0755);
#endif
        const fs::path ini = programFolder / os::toPath("栎岚文摘机.ini");
        if (c.iniBefore) writeBytes(ini, gb(c.iniBefore));

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const fs::path home = folder.file("家");
        fs::create_directories(home);
#ifdef _WIN32
        // The program's own choice of platform, a real window (the tests run on a display).
        environment.remove(qs("QT_QPA_PLATFORM"));
        environment.insert(qs("USERPROFILE"), QString::fromStdString(utf8Of(home)));
        environment.insert(qs("APPDATA"), QString::fromStdString(utf8Of(home)));
#else
        environment.insert(qs("QT_QPA_PLATFORM"), qs("offscreen"));
        environment.insert(qs("HOME"), QString::fromStdString(utf8Of(home)));
#endif
        environment.remove(qs("XDG_CONFIG_HOME"));
        process.setProcessEnvironment(environment);
        // The settings are found beside the program, not here.
        process.setWorkingDirectory(QDir::rootPath());
        process.start(QString::fromStdString(utf8Of(program)), {});
        ASSERT_TRUE(process.waitForStarted(20000));
#ifdef _WIN32
        ASSERT_TRUE(waitFor([&] { return showsWindow(process.processId()); }, std::chrono::seconds(60)));
        // A close that arrives while the first showing loads the settings is not seen; the
        // request is made again until the program ends, as a session's end would wait.
        for (int attempt = 0; attempt < 30; ++attempt) {
            process.terminate();
            if (process.waitForFinished(1000)) break;
        }
        ASSERT_EQ(process.state(), QProcess::NotRunning);
#else
        ASSERT_TRUE(waitFor([&] { return catchesTerm(process.processId()); }, std::chrono::seconds(30)));
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(30000));
#endif
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);

        const std::vector<Text> keys = sectionLines(readBytes(ini), "基本配置");
        EXPECT_EQ(keys.size(), 21u);
        EXPECT_NE(std::find(keys.begin(), keys.end(), gb(c.waitAfter)), keys.end());
        if (c.iniBefore) {
            EXPECT_NE(std::find(keys.begin(), keys.end(), gb("新闻地址=/某处/地址 列表.txt")), keys.end());
        }
        // A copy in a folder of the user's own keeps everything there, and only its settings.
        std::set<std::string> besideProgram;
        for (const auto& [name, bytes] : snapshot(programFolder))
            besideProgram.insert(name);
        EXPECT_EQ(besideProgram, (std::set<std::string>{utf8Of(program.filename()), "栎岚文摘机.ini"}));
        EXPECT_TRUE(fs::is_empty(home));
    }
}

#ifndef _WIN32
// The offline demo is a Linux shell script (tools/demo.sh).
TEST(OfflineDemo, ItsFolderDrivesAWholeRunAgainstTheFixtureSite) {
    UiTempFolder folder;
    const fs::path demo = folder.file("演示");
    QProcess prepare;
    prepare.start(qs("bash"),
                  {qs(LILAN_DEMO_SCRIPT), qs("--prepare-only"), QString::fromStdString(utf8Of(demo))});
    ASSERT_TRUE(prepare.waitForFinished(60000));
    ASSERT_EQ(prepare.exitCode(), 0) << prepare.readAllStandardError().toStdString();

    FixtureSite site;
    ScopedProxy proxy(site);
    RecordingPlatform platform;
    ProgramParts parts{fromUtf8(utf8Of(demo / os::toPath("栎岚文摘机.ini")))};
    MainWindow window{parts.services()};
    window.show(); // loads the demo's settings
    const fs::path articles = demo / os::toPath("文章");
    EXPECT_EQ(control<QLineEdit>(&window, "编辑框保存文件夹")->text().toStdString(), utf8Of(articles));
    control<QLineEdit>(&window, "编辑框等待")->setText(qs("0"));
    control<QPushButton>(&window, "按钮开始采集")->click();

    std::size_t written = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(articles))
        ++written;
    EXPECT_GE(written, 5u); // every sample address gives at least one article
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(
        u8(platform.messages[0].text).rfind("采集完成！共生成 " + std::to_string(written) + " 篇文章！", 0),
        0u)
        << u8(platform.messages[0].text);
}
#endif

} // namespace
} // namespace lilan::testing
