// The command line over the fixture site: the files it writes beside those of the start
// button's run, its exit statuses, its preview, and a settings file left as it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/controls.h"
#include "config/saved_settings.h"
#include "config/settings_file.h"
#include "front/command_line.h"
#include "front/start_button.h"
#include "support/fixture_site.h"
#include "support/memory_form.h"
#include "support/temp_folder.h"

namespace lilan::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> targets(FixtureSite& site) {
    std::vector<std::string> sent;
    for (const RecordedRequest& request : site.requests())
        sent.push_back(request.method + " " + request.target);
    return sent;
}

// Public, so that the cases of a table can prepare it.
class CommandLineTest : public ::testing::Test {
public:
    CommandLineTest() {
        // Two addresses of the site's generated news (45 comments each, six of them too
        // short) and a bare thread id.
        writeBytes(temp.file("地址.txt"), "http://news.qq.com/a/20130829/000123.htm\r\n"
                                          "http://news.qq.com/a/utf8/42.htm\r\n"
                                          "1000000007\r\n");
    }

    // A settings file as the main window saves it: its defaults, the address list, the
    // article folder, no wait, comments kept in place (so that two runs compose alike), and
    // what `adjust` changes.
    void writeSettings(const std::function<void(MemoryForm&)>& adjust = {}) {
        MemoryForm form;
        applyMainFormDefaults(form);
        form.setText(ctl::编辑框新闻地址, temp.localFile("地址.txt"));
        form.setText(ctl::编辑框保存文件夹, temp.localFile("文章"));
        form.set(ctl::编辑框等待, "0");
        form.setChecked(ctl::选择框打乱, false);
        if (adjust) adjust(form);
        SettingsFile file;
        ASSERT_TRUE(file.open(temp.localFile("任务.ini")));
        ASSERT_TRUE(saveMainSettings(file, form));
    }

    // Runs the command line with these options after the program's name; standard output and
    // standard error are caught.
    int run(std::vector<std::string> options) {
        options.insert(options.begin(), "lilan-digest");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = runCommandLine(options);
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }
    int collect() { return run({"--collect", "--settings", temp.file("任务.ini")}); }

    TempFolder temp;
    FixtureSite site;
    ScopedProxy proxy{site};
    std::string out, err;
};

TEST_F(CommandLineTest, WritesTheArticlesTheStartButtonsRunWrites) {
    writeSettings();
    // The window's run over a form restored from the same file, into a folder of its own.
    {
        SettingsFile settings;
        ASSERT_EQ(settings.load(temp.localFile("任务.ini")), 0);
        MemoryForm form;
        applyMainFormDefaults(form);
        loadMainSettings(settings, form);
        form.setText(ctl::编辑框保存文件夹, temp.localFile("窗口"));
        RecordingPlatform platform;
        WebClient web;
        DrawPool pool;
        SharedState state;
        CollectionServices services{web, pool, state};
        startButtonClicked(form, services);
        ASSERT_EQ(platform.messages.size(), 1u);
    }
    const std::vector<std::string> windowRequests = targets(site);
    site.reset();

    ASSERT_EQ(collect(), kCollected) << err;
    const auto byWindow = filesIn(temp / "窗口");
    const auto byCommandLine = filesIn(temp / "文章");
    ASSERT_EQ(byWindow.size(), 6u); // 39, 39 and 39 usable comments, 20 an article
    EXPECT_EQ(byCommandLine, byWindow);

    // A line for each address with its title and counts, then the summary.
    EXPECT_NE(err.find("[1/3] "), std::string::npos) << err;
    EXPECT_NE(err.find("读取评论 39 条，生成文章 2 篇"), std::string::npos) << err;
    EXPECT_NE(err.find("[3/3] "), std::string::npos) << err;
    EXPECT_NE(err.rfind("采集完成！共生成 6 篇文章！耗费 "), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_EQ(targets(site), windowRequests);
}

TEST_F(CommandLineTest, ExitStatusSaysHowTheRunEnded) {
    struct Case {
        const char* name;
        std::function<void(CommandLineTest&)> prepare;
        std::vector<std::string> options; // empty: --collect --settings 任务.ini
        int status;
        const char* said; // on standard error
    };
    const Case cases[] = {
        {"every address collected",
         [](CommandLineTest& t) { t.writeSettings(); },
         {},
         kCollected,
         "共生成 6 篇"},
        {"an address failed",
         [](CommandLineTest& t) {
             t.writeSettings();
             writeBytes(t.temp.file("地址.txt"), "1000000007\r\nhttp://news.qq.com/a/missing.htm\r\n");
         },
         {},
         kSomeFailed,
         "新闻页无法读取（HTTP 404）"},
        {"settings file missing", [](CommandLineTest&) {}, {}, kNothingRan, "无法读取设置文件"},
        {"address list missing",
         [](CommandLineTest& t) {
             t.writeSettings(
                 [&t](MemoryForm& f) { f.setText(ctl::编辑框新闻地址, t.temp.localFile("无.txt")); });
         },
         {},
         kNothingRan,
         "无法读取地址列表"},
        {"an unknown option",
         [](CommandLineTest& t) { t.writeSettings(); },
         {"--collect", "--fast"},
         kNothingRan,
         "未知的选项：--fast"},
        {"no --collect",
         [](CommandLineTest& t) { t.writeSettings(); },
         {"--settings", "x.ini"},
         kNothingRan,
         "缺少 --collect"},
        {"only new comments, with a record that is no record",
         [](CommandLineTest& t) {
             t.writeSettings([](MemoryForm& f) { f.setChecked(ctl::选择框只采集新评论, true); });
             writeBytes(t.temp.file("栎岚文摘机.db"), "not a database");
         },
         {},
         kNothingRan,
         "栎岚文摘机.db"},
        {"an article folder that cannot be made",
         [](CommandLineTest& t) {
             writeBytes(t.temp.file("一个文件"), "x");
             t.writeSettings([&t](MemoryForm& f) {
                 f.setText(ctl::编辑框保存文件夹, t.temp.localFile("一个文件/文章"));
             });
         },
         {},
         kArticleUnwritten,
         "文章未能保存"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(temp / ""))
            fs::remove_all(entry.path());
        writeBytes(temp.file("地址.txt"), "1000000007\r\n1000000008\r\n1000000009\r\n");
        c.prepare(*this);
        const int status = c.options.empty() ? collect() : run(c.options);
        EXPECT_EQ(status, c.status) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
}

// The record of harvested comments lives beside the settings file the task names, so that
// each task keeps its own; a second run takes nothing and says so.
TEST_F(CommandLineTest, OnlyNewCommentsAreTakenRunAfterRun) {
    writeSettings([](MemoryForm& f) { f.setChecked(ctl::选择框只采集新评论, true); });
    ASSERT_EQ(collect(), kCollected) << err;
    EXPECT_TRUE(fs::exists(temp / "栎岚文摘机.db"));
    EXPECT_NE(err.find("另有 0 条评论此前已采集，未再写入。"), std::string::npos) << err;
    const auto first = filesIn(temp / "文章");
    ASSERT_EQ(first.size(), 6u);

    ASSERT_EQ(collect(), kCollected) << err;
    EXPECT_EQ(filesIn(temp / "文章"), first);
    EXPECT_NE(err.find("另有 117 条评论此前已采集，未再写入。"), std::string::npos) << err;
    EXPECT_NE(err.rfind("采集完成！共生成 0 篇文章！"), std::string::npos) << err;
}

TEST_F(CommandLineTest, FailedAddressesAreListedBesideTheList) {
    writeSettings();
    writeBytes(temp.file("地址.txt"), "http://news.qq.com/a/missing.htm\r\n1000000007\r\n");
    EXPECT_EQ(collect(), kSomeFailed);
    EXPECT_EQ(readBytes(temp.file("地址_失败.txt")), gb("http://news.qq.com/a/missing.htm\r\n"));
    EXPECT_NE(err.find("其中 1 个地址采集失败，已列入“"), std::string::npos) << err;
}

TEST_F(CommandLineTest, PreviewPrintsTheFirstArticleInUtf8AndWritesNothing) {
    // The saved preview box is overridden both ways: --collect writes, --preview shows.
    writeSettings([](MemoryForm& f) { f.checked[ctl::选择框预览] = true; });
    ASSERT_EQ(run({"--preview", "--settings", temp.file("任务.ini")}), kCollected) << err;
    EXPECT_TRUE(filesIn(temp / "文章").empty());
    EXPECT_EQ(out.rfind("<html>", 0), 0u) << out;
    EXPECT_NE(out.find("<title>网友对《"), std::string::npos) << out;
    EXPECT_NE(out.find("网友<b>"), std::string::npos) << out; // the template, in UTF-8

    ASSERT_EQ(collect(), kCollected) << err;
    EXPECT_EQ(filesIn(temp / "文章").size(), 6u);
}

TEST_F(CommandLineTest, LeavesTheSettingsFileAndItsFolderAsTheyWere) {
    writeSettings();
    const auto before = filesIn(temp / "");
    ASSERT_EQ(collect(), kCollected) << err;
    EXPECT_EQ(filesIn(temp / ""), before); // the articles went into a folder of their own
}

TEST(CommandLine, AnswersItsOptionsAndLeavesOthersToTheWindow) {
    struct Case {
        std::vector<std::string> arguments;
        bool commandLine;
    };
    const Case cases[] = {
        {{"lilan-digest"}, false},
        {{"lilan-digest", "-platform", "offscreen"}, false},
        {{"lilan-digest", "--collect"}, true},
        {{"lilan-digest", "--settings=任务.ini", "--collect"}, true},
        {{"lilan-digest", "--version"}, true},
        {{"lilan-digest", "--help"}, true},
        {{"lilan-digest", "--collecting"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wantsCommandLine(c.arguments), c.commandLine) << c.arguments.back();

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runCommandLine({"lilan-digest", "--version"}), kCollected);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "lilan-digest " LILAN_VERSION "\n");
}

} // namespace
} // namespace lilan::testing
