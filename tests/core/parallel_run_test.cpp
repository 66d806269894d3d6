// Runs that collect several addresses at once: the same articles and failed addresses as a
// run of one address at a time, and a stop that leaves every file whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/site_run_fixture.h"

using namespace lilan;
using namespace lilan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class ParallelRunTest : public SiteRunTest {
protected:
    ParallelRunTest() {
        form.set("编辑框组合数", "10");
        form.set("编辑框模板", "#昵称#|#所在地#|#评论#|#标题#\n");
    }

    void run(int atOnce) {
        form.set("编辑框同时采集地址数", std::to_string(atOnce));
        form.statuses.clear();
        platform.messages.clear();
        collect();
    }

    // Every file of the article folder by UTF-8 name.
    std::map<std::string, std::string> files() const { return filesIn(out()); }

    bool statusShown(const std::string& part) const {
        return std::any_of(form.statuses.begin(), form.statuses.end(),
                           [&](const Text& s) { return u8(s).find(part) != std::string::npos; });
    }
};

// The article name without the number that keeps it unique: "题1.txt" -> "题".
std::string titleOf(const std::string& name) {
    std::string stem = name.substr(0, name.rfind('.'));
    while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9')
        stem.pop_back();
    return stem;
}

// The articles of each title, their contents sorted: what is left when names may number
// differently among addresses of the same title.
std::map<std::string, std::vector<std::string>> byTitle(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::vector<std::string>> grouped;
    for (const auto& [name, bytes] : files)
        grouped[titleOf(name)].push_back(bytes);
    for (auto& [title, contents] : grouped)
        std::sort(contents.begin(), contents.end());
    return grouped;
}

TEST_F(ParallelRunTest, SeveralAtOnceWriteWhatOneAtATimeWrites) {
    newsAddress("/a/good1.htm", "第一条新闻", "100", 45);
    newsAddress("/a/good2.htm", "第二条新闻", "200", 7);
    // Two news of the same title: only these articles may be numbered differently.
    newsAddress("/a/same1.htm", "同名新闻", "300", 23);
    newsAddress("/a/same2.htm", "同名新闻", "400", 12);
    // Slow: a news page and a thread whose every page takes its time.
    newsAddress("/a/slow.htm", "慢新闻", "500", 30);
    site.setFaulty("/a/slow.htm", {FaultKind::Slow, -1, 503, 300, "news.qq.com"});
    newsAddress("/a/slowpages.htm", "慢评论", "600", 41);
    site.setFaulty("/article/600/comment", {FaultKind::Slow, -1, 503, 80, "coral.qq.com"});
    // Failing: a news page that never answers well, one without a thread id, a thread whose
    // second page fails every try, and one that fails once and is tried again.
    site.setPage("/a/down.htm", "", "text/html", 200, "news.qq.com");
    site.setFaulty("/a/down.htm", {FaultKind::Status, -1, 503, 0, "news.qq.com"});
    site.setPage("/a/noid.htm", newsPageBytes("没有编号", ""), "text/html", 200, "news.qq.com");
    // Slow to fail, and first in the list: the addresses after it fail before it does.
    site.setFaulty("/a/noid.htm", {FaultKind::Slow, -1, 503, 300, "news.qq.com"});
    newsAddress("/a/broken.htm", "断页新闻", "700", 33);
    site.setFaulty("/article/700/comment?commentid=70019&reqnum=20&source=1", {FaultKind::Reset, -1});
    newsAddress("/a/flaky.htm", "重试新闻", "800", 5);
    site.setFaulty("/a/flaky.htm", {FaultKind::Reset, 1, 503, 0, "news.qq.com"});
    site.setThread("900", threadComments("裸编号", 21, 90000));
    site.setPage("/900", gb("<html><title>裸编号讨论_评论_腾讯网</title></html>"), "text/html", 200,
                 "coral.qq.com");

    writeBytes(listFile(), "http://news.qq.com/a/noid.htm\r\n"
                           "http://news.qq.com/a/slow.htm\r\n"
                           "http://news.qq.com/a/good1.htm\r\n"
                           "http://news.qq.com/a/down.htm\r\n"
                           "\r\n"
                           "http://news.qq.com/a/same1.htm\r\n"
                           "http://news.qq.com/a/slowpages.htm\r\n"
                           "  900 \r\n"
                           "http://news.qq.com/a/broken.htm\r\n"
                           "http://news.qq.com/a/same2.htm\r\n"
                           "http://news.qq.com/a/flaky.htm\r\n"
                           "http://127.0.0.1:1/closed.htm\r\n"
                           "http://news.qq.com/a/good2.htm\r\n");

    run(1);
    const auto one = files();
    const std::string failedOne = readBytes(failedFile());
    ASSERT_EQ(platform.messages.size(), 1u);
    const std::string summaryOne = u8(platform.messages[0].text);
    EXPECT_FALSE(statusShown("正在同时采集"));

    fs::remove_all(out());
    fs::remove(failedFile());
    run(3);
    const auto three = files();
    ASSERT_EQ(platform.messages.size(), 1u);
    const std::string summaryThree = u8(platform.messages[0].text);

    // 45 + 7 + 23 + 12 + 30 + 41 + 20 (the page before the break) + 5 + 21 comments, ten an
    // article, never two addresses in one.
    EXPECT_EQ(one.size(), 5u + 1 + 3 + 2 + 3 + 5 + 2 + 1 + 3);
    EXPECT_EQ(byTitle(three), byTitle(one));
    for (const auto& [name, bytes] : one) {
        if (titleOf(name) == "同名新闻") continue;
        ASSERT_TRUE(three.count(name)) << name;
        EXPECT_EQ(three.at(name), bytes) << name;
    }
    EXPECT_EQ(readBytes(failedFile()), failedOne);
    EXPECT_EQ(failedOne, "http://news.qq.com/a/noid.htm\r\n"
                         "http://news.qq.com/a/down.htm\r\n"
                         "http://news.qq.com/a/broken.htm\r\n"
                         "http://127.0.0.1:1/closed.htm\r\n");
    // The summaries differ only in the time taken.
    EXPECT_EQ(summaryThree.substr(0, summaryThree.find("耗费")),
              summaryOne.substr(0, summaryOne.find("耗费")));
    EXPECT_EQ(summaryThree.substr(summaryThree.find("\r\n")), summaryOne.substr(summaryOne.find("\r\n")));
    // The status bar told the progress, three at a time, up to the last of 12 addresses.
    EXPECT_TRUE(statusShown("正在同时采集 3 个"));
    EXPECT_TRUE(statusShown("已完成 12/12 个地址"));
    EXPECT_FALSE(statusShown("正在采集评论("));
    EXPECT_EQ(u8(form.text("按钮开始采集")), "开始采集");
}

// A stop ends every address in flight after its current page; no address starts after it,
// and what was read is written in whole articles.
TEST_F(ParallelRunTest, AStopEndsEveryAddressInFlightWithEveryFileWhole) {
    std::string list;
    for (int i = 1; i <= 6; ++i) {
        const std::string thread = std::to_string(i * 100);
        newsAddress("/a/n" + thread + ".htm", "新闻" + std::to_string(i) + "号", thread, 60);
        list += "http://news.qq.com/a/n" + thread + ".htm\n";
    }
    writeBytes(listFile(), list);
    form.set("编辑框等待", "50");
    // The user clicks the running button once the first page of each of the three addresses
    // in flight has been answered.
    bool clicked = false;
    onEvents = [&](CollectionServices& services) {
        if (clicked) return;
        int firstPages = 0;
        for (const auto& r : site.requests())
            firstPages += r.target.find("/comment?commentid=&") != std::string::npos;
        if (firstPages < 3) return;
        clicked = true;
        startButtonClicked(form, services);
    };
    run(3);

    int newsRequests = 0;
    std::map<std::string, int> pagesOfThread;
    for (const auto& r : site.requests()) {
        if (r.target.find("news.qq.com/a/") != std::string::npos) ++newsRequests;
        const auto at = r.target.find("/article/");
        if (at != std::string::npos) ++pagesOfThread[r.target.substr(at + 9, 3)];
    }
    EXPECT_TRUE(clicked);
    EXPECT_EQ(newsRequests, 3); // the three in flight, none after the stop
    EXPECT_EQ(pagesOfThread.size(), 3u);
    for (const auto& [thread, pages] : pagesOfThread)
        EXPECT_LE(pages, 2) << thread; // the page in flight, at most one after the wait

    const auto written = files();
    ASSERT_FALSE(written.empty());
    for (const auto& [name, bytes] : written) {
        EXPECT_EQ(name.find("lilan-digest-temp"), std::string::npos) << name;
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 10) << name; // 20 a page, 10 an article
        EXPECT_EQ(bytes.back(), '\n') << name;
    }
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(u8(platform.messages[0].text)
                  .rfind("采集完成！共生成 " + std::to_string(written.size()) + " 篇文章！", 0),
              0u)
        << u8(platform.messages[0].text);
    EXPECT_EQ(u8(form.text("按钮开始采集")), "开始采集");
}

// The most addresses the status bar ever showed in flight.
int mostInFlight(const std::vector<Text>& statuses) {
    int most = 0;
    for (const Text& status : statuses) {
        const std::string s = u8(status);
        const auto at = s.find("正在同时采集 ");
        if (at != std::string::npos)
            most = std::max(most, std::stoi(s.substr(at + std::string("正在同时采集 ").size())));
    }
    return most;
}

// The setting counts from 1 to 16: anything else is the nearest of them, no number is 1.
TEST_F(ParallelRunTest, TheNumberAtOnceIsHeldBetweenOneAndSixteen) {
    struct Case {
        const char* setting;
        int addresses;
        int mostInFlight; // 0: the status bar showed each address, not the progress
    };
    const Case cases[] = {{"0", 3, 0}, {"-3", 3, 0}, {"不限", 3, 0}, {"2", 5, 2}, {"99", 20, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        site.reset();
        std::string list;
        for (int i = 1; i <= c.addresses; ++i) {
            const std::string thread = std::to_string(100 + i);
            site.setThread(thread, threadComments("题" + thread, 3, 1000 * i));
            // Slow enough that every slot fills before the first address ends.
            site.setFaulty("/article/" + thread + "/comment",
                           {FaultKind::Slow, -1, 503, 150, "coral.qq.com"});
            list += thread + "\n";
        }
        writeBytes(listFile(), list);
        form.statuses.clear();
        form.set("编辑框同时采集地址数", c.setting);
        platform.messages.clear();
        CollectionServices services{web, pool, state, RetryPolicy{{20ms, 60ms}}};
        startButtonClicked(form, services);
        EXPECT_EQ(mostInFlight(form.statuses), c.mostInFlight);
        EXPECT_EQ(statusShown("正在初始化 >> "), c.mostInFlight == 0);
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_EQ(
            u8(platform.messages[0].text).rfind("采集完成！共生成 " + std::to_string(c.addresses) + " 篇", 0),
            0u);
    }
}

// A preview shows one article of the first address, whatever the setting says.
TEST_F(ParallelRunTest, APreviewTakesOneAddressAtATime) {
    newsAddress("/a/p1.htm", "预览一", "100", 25);
    newsAddress("/a/p2.htm", "预览二", "200", 25);
    writeBytes(listFile(), "http://news.qq.com/a/p1.htm\nhttp://news.qq.com/a/p2.htm\n");
    form.checked["选择框预览"] = true;
    run(3);
    int commentRequests = 0;
    for (const auto& r : site.requests())
        commentRequests += r.target.find("/comment?") != std::string::npos;
    EXPECT_EQ(commentRequests, 1);
    ASSERT_EQ(platform.messages.size(), 1u); // the article itself
    EXPECT_NE(u8(platform.messages[0].text).find("预览一"), std::string::npos);
    EXPECT_EQ(u8(form.statuses.back()), "预览完成！");
    EXPECT_FALSE(statusShown("正在同时采集"));
}

} // namespace
