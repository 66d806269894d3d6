// Transient faults tried again during a run, and the failed addresses listed beside the
// address list at its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/site_run_fixture.h"

using namespace lilan;
using namespace lilan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class FailedAddressesTest : public SiteRunTest {
protected:
    FailedAddressesTest() { oneArticlePerAddress("#评论#\n"); }

    void run() { collect(); }

    // Comment lines per article file, by UTF-8 name.
    std::map<std::string, int> articleLines() const {
        std::map<std::string, int> lines;
        if (!fs::exists(out())) return lines;
        for (const auto& entry : fs::directory_iterator(out())) {
            const std::string text = readBytes(entry.path());
            lines[lilan::testing::utf8Of(entry.path().filename())] =
                static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        }
        return lines;
    }

    std::string message() const { return platform.messages.empty() ? "" : u8(platform.messages.back().text); }
};

// Every fault kind on news and comment pages, failing once or twice before it answers: every
// good comment is written. Only the address that never answers is listed.
TEST_F(FailedAddressesTest, ARunOverTransientFaultsWritesEveryGoodCommentAndListsTheDeadAddress) {
    struct Address {
        const char* page;
        const char* title;
        const char* thread;
        int comments;
        FaultRule newsFault;
        FaultRule commentFault;
    };
    const Address addresses[] = {
        {"/a/reset.htm", "重置", "11", 45, {FaultKind::Reset, 1}, {FaultKind::Status, 1, 503}},
        {"/a/cut.htm", "截断", "12", 30, {FaultKind::CutOff, 2}, {FaultKind::CutOff, 2}},
        {"/a/empty.htm", "空答", "13", 25, {FaultKind::Empty, 1}, {FaultKind::Reset, 2}},
        {"/a/busy.htm", "繁忙", "14", 21, {FaultKind::Status, 2, 503}, {FaultKind::Status, 1, 429}},
    };
    std::string list;
    for (const Address& a : addresses) {
        newsAddress(a.page, a.title, a.thread, a.comments);
        FaultRule news = a.newsFault, comments = a.commentFault;
        news.host = "news.qq.com";
        site.setFaulty(a.page, news);
        site.setFaulty(std::string("/article/") + a.thread + "/comment", comments);
        list += std::string("http://news.qq.com") + a.page + "\r\n";
    }
    newsAddress("/a/dead.htm", "死链", "15", 5);
    site.setFaulty("/a/dead.htm", {FaultKind::Reset, -1, 503, 0, "news.qq.com"});
    const std::string deadLine = "  http://news.qq.com/a/dead.htm ";
    list.insert(list.find("http://news.qq.com/a/empty.htm"), deadLine + "\r\n");
    writeBytes(listFile(), list);

    run();

    const std::map<std::string, int> expected{
        {"重置.txt", 45}, {"截断.txt", 30}, {"空答.txt", 25}, {"繁忙.txt", 21}};
    EXPECT_EQ(articleLines(), expected);
    EXPECT_EQ(readBytes(failedFile()), deadLine + "\r\n");
    EXPECT_EQ(message(), u8(form.statuses.back()) + "\r\n其中 1 个地址采集失败，已列入“" +
                             lilan::testing::utf8Of(failedFile()) + "”。");
    EXPECT_EQ(u8(form.statuses.back()).rfind("采集完成！共生成 4 篇文章！耗费 ", 0), 0u);
    // The dead address was tried three times, no more. libcurl itself sends a request once
    // more when a kept-alive connection it reused dies before any answer, so the first try
    // may reach the site twice.
    int deadRequests = 0;
    for (const RecordedRequest& request : site.requests())
        deadRequests += request.target == "http://news.qq.com/a/dead.htm";
    EXPECT_GE(deadRequests, 3);
    EXPECT_LE(deadRequests, 4);
}

// Why an address counts as failed, one address per case, and what of it is still written.
TEST_F(FailedAddressesTest, WhatCountsAsAFailedAddress) {
    struct Case {
        const char* name;
        std::function<void(FixtureSite&)> prepare;
        bool failed;
        int lines; // comment lines written for the address
    };
    const Case cases[] = {
        {"news page answers 404",
         [](FixtureSite& s) {
             s.setFaulty("/a/x.htm", {FaultKind::Status, -1, 404});
         },
         true, 0},
        {"news page answers 500 for good, but holds no id",
         [](FixtureSite& s) {
             s.setFaulty("/a/x.htm", {FaultKind::Status, -1, 500});
         },
         true, 0},
        {"news page without a thread id",
         [](FixtureSite& s) {
             s.setPage("/a/x.htm", gb("<html><title>无编号</title></html>"), "text/html", 200, "news.qq.com");
         },
         true, 0},
        {"a 500 page that still holds a thread id yields its comments",
         [](FixtureSite& s) {
             s.setPage("/a/x.htm", newsPageBytes("五百", "cmt_id = 21;"), "text/html", 500, "news.qq.com");
         },
         false, 25},
        {"second comment page never answers: the first is still written",
         [](FixtureSite& s) {
             s.setFaulty("/article/21/comment?commentid=2119&reqnum=20&source=1", {FaultKind::Reset, -1});
         },
         true, 20},
        {"second comment page answers 404",
         [](FixtureSite& s) {
             s.setFaulty("/article/21/comment?commentid=2119&reqnum=20&source=1",
                         {FaultKind::Status, -1, 404});
         },
         true, 20},
        {"a thread without comments is no failure", [](FixtureSite& s) { s.setThread("21", {}); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.reset();
        platform.messages.clear();
        fs::remove_all(out());
        fs::remove(failedFile());
        newsAddress("/a/x.htm", "五百", "21", 25);
        c.prepare(site);
        writeBytes(listFile(), "http://news.qq.com/a/x.htm\r\n");

        run();

        EXPECT_EQ(fs::exists(failedFile()), c.failed);
        const auto lines = articleLines();
        EXPECT_EQ(lines.empty() ? 0 : lines.begin()->second, c.lines);
        EXPECT_EQ(message().find("个地址采集失败") != std::string::npos, c.failed) << message();
    }
}

TEST_F(FailedAddressesTest, TheListIsNamedAfterTheAddressList) {
    struct Case {
        const char* list;
        const char* failed;
    };
    const Case cases[] = {
        {"地址.txt", "地址_失败.txt"},           {"/home/u/新闻地址.txt", "/home/u/新闻地址_失败.txt"},
        {"/home/u/list", "/home/u/list_失败"},   {"/home/u.d/list", "/home/u.d/list_失败"},
        {"/home/u/.list", "/home/u/.list_失败"}, {"/home/u/list.tar.gz", "/home/u/list.tar_失败.gz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(u8(failedListPath(gb(c.list))), c.failed);
}

// The failed lines keep their bytes (local text, blanks, a comment-service prefix), whatever
// line ends the list used, and replace an older list; a later run without failures leaves no
// new list and an unchanged summary.
TEST_F(FailedAddressesTest, FailedLinesAreWrittenAsTheyStoodAndReplaceAnOlderList) {
    writeBytes(failedFile(), "an older list\r\nwith two lines\r\n");
    const std::string lines[] = {gb("http://news.qq.com/a/没有.htm"), " http://news.qq.com/a/gone.htm ",
                                 "http://127.0.0.1:1/x.htm"};
    writeBytes(listFile(), lines[0] + "\n" + lines[1] + "\r\n" + lines[2]);

    run();

    EXPECT_EQ(readBytes(failedFile()), lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
    EXPECT_NE(message().find("其中 3 个地址采集失败"), std::string::npos) << message();
    EXPECT_EQ(temp.names(), (std::set<std::string>{"地址.txt", "地址_失败.txt"}));

    newsAddress("/a/good.htm", "好", "31", 3);
    writeBytes(listFile(), "http://news.qq.com/a/good.htm\r\n");
    fs::remove(failedFile());
    platform.messages.clear();
    run();
    EXPECT_FALSE(fs::exists(failedFile()));
    EXPECT_EQ(message(), u8(form.statuses.back()));
}

TEST_F(FailedAddressesTest, AStoppedRunListsWhatFailedBeforeTheStop) {
    newsAddress("/a/good.htm", "好", "31", 3);
    writeBytes(listFile(), "http://news.qq.com/a/gone1.htm\r\n"
                           "http://news.qq.com/a/good.htm\r\n"
                           "http://news.qq.com/a/gone2.htm\r\n");
    // The stop is asked for while the good address is read.
    onEvents = [&](CollectionServices&) {
        if (!form.statuses.empty() && u8(form.statuses.back()).find("正在采集评论") == 0)
            state.stopRequested = true;
    };

    run();

    EXPECT_EQ(readBytes(failedFile()), "http://news.qq.com/a/gone1.htm\r\n");
    EXPECT_NE(message().find("其中 1 个地址采集失败"), std::string::npos) << message();
}

TEST_F(FailedAddressesTest, APreviewListsNothing) {
    form.checked["选择框预览"] = true;
    newsAddress("/a/good.htm", "好", "31", 3);
    writeBytes(listFile(), "http://news.qq.com/a/gone.htm\r\nhttp://news.qq.com/a/good.htm\r\n");

    run();

    EXPECT_FALSE(fs::exists(failedFile()));
    EXPECT_EQ(u8(form.statuses.back()), "预览完成！");
}

// A stop during the wait before another try ends the wait at once; the address counts as
// failed, since its page was never read.
TEST_F(FailedAddressesTest, AStopEndsTheWaitBeforeAnotherTry) {
    site.setFaulty("/a/down.htm", {FaultKind::Status, -1, 503, 0, "news.qq.com"});
    writeBytes(listFile(), "http://news.qq.com/a/down.htm\r\n");
    onEvents = [&](CollectionServices&) { state.stopRequested = true; };
    const auto started = std::chrono::steady_clock::now();
    collect(RetryPolicy{{10s, 10s}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    EXPECT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(readBytes(failedFile()), "http://news.qq.com/a/down.htm\r\n");
}

} // namespace
