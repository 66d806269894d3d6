// The command line as a process of its own, as cron or a systemd timer starts it: without a
// display, and stopped by SIGTERM or SIGINT in the middle of a run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/controls.h"
#include "config/saved_settings.h"
#include "config/settings_file.h"
#include "front/command_line.h"
#include "support/fixture_site.h"
#include "support/memory_form.h"
#include "support/temp_folder.h"

extern char** environ;

namespace lilan::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The programs that answer --collect: the command line's own and the window program.
std::vector<std::string> programs() {
    std::vector<std::string> found = {LILAN_CLI_PROGRAM};
#ifdef LILAN_WINDOW_PROGRAM
    found.push_back(LILAN_WINDOW_PROGRAM);
#endif
    return found;
}

// A process of `program` with `arguments`, in an environment without any display and with
// the fixture site as its proxy; standard error goes into `errFile`.
class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& arguments, const FixtureSite& site,
            const std::string& errFile) {
        std::vector<std::string> env;
        for (char** v = environ; *v; ++v) {
            const std::string entry = *v;
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
                name == "http_proxy" || name == "HTTP_PROXY" || name == "no_proxy" || name == "NO_PROXY")
                continue;
            env.push_back(entry);
        }
        env.push_back("http_proxy=" + site.base());
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            wait(10s);
        }
    }

    bool started() const { return pid_ > 0; }
    void signal(int sig) { ::kill(pid_, sig); }
    // The exit status once the process has ended within `limit`, -1 otherwise (or when a
    // signal ended it).
    int wait(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < until) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_)
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            else
                std::this_thread::sleep_for(10ms);
        }
        return status_.value_or(-1);
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class CommandLineProcessTest : public ::testing::Test {
protected:
    void writeSettings(const std::string& articles) {
        MemoryForm form;
        applyMainFormDefaults(form);
        form.setText(ctl::编辑框新闻地址, temp.localFile("地址.txt"));
        form.setText(ctl::编辑框保存文件夹, temp.localFile(articles));
        form.set(ctl::编辑框等待, "0");
        form.setChecked(ctl::选择框打乱, false);
        SettingsFile file;
        ASSERT_TRUE(file.open(temp.localFile("任务.ini")));
        ASSERT_TRUE(saveMainSettings(file, form));
    }
    std::string lastLine(const std::string& errFile) {
        std::string text = readBytes(errFile);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text.substr(text.rfind('\n') + 1);
    }

    TempFolder temp;
    FixtureSite site;
};

TEST_F(CommandLineProcessTest, CollectsWithoutADisplay) {
    writeBytes(temp.file("地址.txt"), "1000000007\r\nhttp://news.qq.com/a/20130829/000123.htm\r\n");
    std::map<std::string, std::string> first;
    for (const std::string& program : programs()) {
        SCOPED_TRACE(program);
        const std::string articles = "文章-" + fs::path(program).filename().string();
        writeSettings(articles);
        Process run(program, {"--collect", "--settings", temp.file("任务.ini")}, site, temp.file("err.txt"));
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait(60s), kCollected) << readBytes(temp.file("err.txt"));
        EXPECT_NE(lastLine(temp.file("err.txt")).find("采集完成！共生成 4 篇文章"), std::string::npos)
            << readBytes(temp.file("err.txt"));
        const auto files = filesIn(temp / articles);
        EXPECT_EQ(files.size(), 4u);
        if (first.empty()) first = files;
        EXPECT_EQ(files, first); // the window program writes what the command line writes
    }
}

TEST_F(CommandLineProcessTest, ASignalStopsTheRunAndTheArticlesBegunAreWrittenWhole) {
    // Five threads whose comment pages each take half a second: the run is in the middle of
    // a page when the signal comes.
    std::string list;
    for (int thread = 1000000011; thread <= 1000000015; ++thread) {
        list += std::to_string(thread) + "\r\n";
        site.setFaulty("/article/" + std::to_string(thread) + "/comment",
                       FaultRule(FaultKind::Slow, -1, 503, 500));
    }
    writeBytes(temp.file("地址.txt"), list);
    struct Case {
        int signal;
        int status;
    };
    for (const Case c : {Case{SIGTERM, kTerminated}, Case{SIGINT, kInterrupted}}) {
        for (const std::string& program : programs()) {
            SCOPED_TRACE(program + " signal " + std::to_string(c.signal));
            const std::string articles =
                "文章-" + std::to_string(c.signal) + fs::path(program).filename().string();
            writeSettings(articles);
            Process run(program, {"--collect", "--settings", temp.file("任务.ini")}, site,
                        temp.file("err.txt"));
            ASSERT_TRUE(run.started());
            // Into the second address: the first has read its three pages and written.
            std::this_thread::sleep_for(2500ms);
            run.signal(c.signal);
            const auto signalled = std::chrono::steady_clock::now();
            EXPECT_EQ(run.wait(20s), c.status) << readBytes(temp.file("err.txt"));
            EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);

            const auto files = filesIn(temp / articles);
            EXPECT_FALSE(files.empty());
            for (const auto& [name, bytes] : files) {
                EXPECT_EQ(name.find("lilan-digest-temp"), std::string::npos) << name;
                EXPECT_TRUE(bytes.ends_with("</body>\r\n</html>")) << name; // whole
            }
            EXPECT_NE(lastLine(temp.file("err.txt")).find("（已停止）"), std::string::npos)
                << readBytes(temp.file("err.txt"));
        }
    }
}

// Runs that take only new comments, killed (SIGKILL: no handler runs) further and further
// into the run, then one run to the end: every comment stands in exactly one article, as in
// one run that was never killed.
TEST_F(CommandLineProcessTest, RunsKilledAnywhereWriteEveryCommentExactlyOnce) {
    std::string list;
    for (int thread = 1000000021; thread <= 1000000024; ++thread) {
        list += std::to_string(thread) + "\r\n";
        site.setFaulty("/article/" + std::to_string(thread) + "/comment",
                       FaultRule(FaultKind::Slow, -1, 503, 120));
    }
    writeBytes(temp.file("地址.txt"), list);
    const auto writeTask = [&](const std::string& articles) {
        MemoryForm form;
        applyMainFormDefaults(form);
        form.setText(ctl::编辑框新闻地址, temp.localFile("地址.txt"));
        form.setText(ctl::编辑框保存文件夹, temp.localFile(articles));
        form.set(ctl::编辑框等待, "0");
        form.set(ctl::编辑框组合数, "7");
        form.set(ctl::编辑框模板, "#标题#|#评论#\r\n"); // each line names its thread's news
        form.setChecked(ctl::选择框打乱, true);
        form.setChecked(ctl::选择框只采集新评论, true);
        SettingsFile file;
        ASSERT_TRUE(file.open(temp.localFile("任务.ini")));
        ASSERT_TRUE(saveMainSettings(file, form));
    };
    const auto runToTheEnd = [&] {
        Process run(LILAN_CLI_PROGRAM, {"--collect", "--settings", temp.file("任务.ini")}, site,
                    temp.file("err.txt"));
        EXPECT_EQ(run.wait(60s), kCollected) << readBytes(temp.file("err.txt"));
    };
    // The shuffle may leave a content out or use it twice within a run, so the comment lines
    // of each thread are counted: one for each comment that went into an article.
    const auto linesPerThread = [&](const std::string& articles) {
        std::map<std::string, int> perThread;
        for (const auto& [name, bytes] : filesIn(temp / articles)) {
            EXPECT_EQ(name.find("lilan-digest-temp"), std::string::npos) << name;
            for (size_t from = 0, end; (end = bytes.find("\r\n", from)) != std::string::npos;
                 from = end + 2) {
                const size_t bar = bytes.find('|', from);
                if (bar < end) ++perThread[bytes.substr(from, bar - from)];
            }
        }
        return perThread;
    };

    writeTask("一次采完");
    runToTheEnd();
    const auto expected = linesPerThread("一次采完");
    ASSERT_EQ(expected.size(), 4u);

    writeTask("文章");
    for (const auto delay : {250ms, 600ms, 950ms, 1300ms, 1650ms, 2000ms, 2350ms}) {
        Process run(LILAN_CLI_PROGRAM, {"--collect", "--settings", temp.file("任务.ini")}, site,
                    temp.file("err.txt"));
        ASSERT_TRUE(run.started());
        std::this_thread::sleep_for(delay);
        run.signal(SIGKILL);
        run.wait(10s);
    }
    runToTheEnd();
    EXPECT_EQ(linesPerThread("文章"), expected);
}

} // namespace
} // namespace lilan::testing
#endif
