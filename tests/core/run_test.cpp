// Whole collection runs through the in-memory window against the local fixture site, with
// the program's real host names reached through the site acting as proxy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/collection_run.h"
#include "core/news_page.h"
#include "front/start_button.h"
#include "support/fixture_site.h"
#include "support/memory_form.h"
#include "support/temp_folder.h"
#include "web/web_client.h"

using namespace lilan;
using namespace lilan::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<FixtureComment> makeComments(const std::string& prefix, int count, int firstId) {
    std::vector<FixtureComment> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({std::to_string(firstId + i), prefix + "评论内容第" + std::to_string(i + 1) + "条",
                       prefix + "网友" + std::to_string(i + 1), i % 2 ? "北京:北京:" : "::"});
    }
    return out;
}

class CollectionRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.path();
        out = folder / "out";

        site.setPage("/a/1.htm", newsPageBytes("第一条新闻", "cmt_id = 100;"), "text/html", 200,
                     "news.qq.com");
        site.setPage("/a/2.htm", gb("<html><title>没有评论编号</title></html>"), "text/html", 200,
                     "news.qq.com");
        site.setThread("100", makeComments("甲", 25, 5000));
        site.setThread("200", makeComments("乙", 3, 6000));
        site.setPage("/200", gb("<html><title>乙的讨论_评论_腾讯网</title></html>"), "text/html", 200,
                     "coral.qq.com");

        form.set("按钮开始采集", "开始采集");
        form.set("编辑框新闻地址", u8(pathText(folder / "list.txt")));
        form.set("编辑框组合数", "10");
        form.set("编辑框模板", "#昵称#|#所在地#|#评论#|#标题#\n");
        form.set("编辑框评论最少字数", "5");
        form.set("编辑框页数", "全部");
        form.set("编辑框等待", "0");
        form.checked["选择框打乱"] = false;
        form.checked["选择框预览"] = false;
        form.set("编辑框保存文件夹", u8(pathText(out)));
        form.set("编辑框文件扩展名", "txt");
        form.set("编辑框头", "");
        form.set("编辑框尾", "");
        form.checked["单选框新闻标题"] = true;
        form.checked["选择框自动去除网址"] = false;
        form.checked["选择框自动去除标签"] = false;
        form.checked["选择框替换"] = false;
    }

    static Text pathText(const fs::path& p) { return fromUtf8(lilan::testing::utf8Of(p)); }

    void writeList(const std::string& bytes) { writeBytes(folder / "list.txt", bytes); }

    void run() {
        CollectionServices services{web, pool, state, RetryPolicy{{20ms, 60ms}}};
        platform.onEvents = [&] {
            if (onEvents) onEvents(services);
        };
        startButtonClicked(form, services);
    }

    // Article files by UTF-8 name.
    std::map<std::string, std::string> articles() const { return filesIn(out); }

    std::vector<std::string> statuses() const {
        std::vector<std::string> s;
        for (const Text& t : form.statuses)
            s.push_back(u8(t));
        return s;
    }

    int commentRequests() {
        int n = 0;
        for (const auto& r : site.requests())
            n += r.target.find("/comment?") != std::string::npos;
        return n;
    }

    TempFolder temp;
    FixtureSite site;
    ScopedProxy proxy{site};
    RecordingPlatform platform;
    WebClient web{std::chrono::seconds(5)};
    DrawPool pool;
    SharedState state;
    MemoryForm form;
    fs::path folder, out;
    std::function<void(CollectionServices&)> onEvents;
};

TEST_F(CollectionRunTest, WholeRunOverSeveralKindsOfAddress) {
    writeList("http://news.qq.com/a/1.htm\r\n"
              "  200 \n"
              "\n"
              "http://news.qq.com/a/2.htm\n"
              "http://coral.qq.com/200\n"
              "http://127.0.0.1:1/unreachable.htm");
    run();

    const auto files = articles();
    // Thread 100: 25 comments of which all are long enough: 10 + 10 + 5, named by the title.
    ASSERT_TRUE(files.count("第一条新闻.txt"));
    ASSERT_TRUE(files.count("第一条新闻1.txt"));
    ASSERT_TRUE(files.count("第一条新闻2.txt"));
    // Thread 200 twice (the bare id and the service address), 3 comments each.
    ASSERT_TRUE(files.count("乙的讨论.txt"));
    ASSERT_TRUE(files.count("乙的讨论1.txt"));
    EXPECT_EQ(files.size(), 5u);

    // Records reach composition in page order with their own fields; "::" reads as 火星.
    const std::string first = u8(files.at("第一条新闻.txt"));
    EXPECT_EQ(first.substr(0, first.find('\n') + 1), "甲网友1|火星|甲评论内容第1条|第一条新闻\n");
    EXPECT_NE(first.find("甲网友2|北京:北京:|甲评论内容第2条|第一条新闻\n"), std::string::npos);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 10);
    const std::string last = u8(files.at("第一条新闻2.txt"));
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 5);
    EXPECT_NE(last.find("甲评论内容第25条"), std::string::npos);

    // The paging cursor is the last id of the page before.
    std::vector<std::string> targets;
    for (const auto& r : site.requests())
        if (r.target.find("article/100/") != std::string::npos) targets.push_back(r.target);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], "http://coral.qq.com/article/100/comment?commentid=&reqnum=20&source=1");
    EXPECT_EQ(targets[1], "http://coral.qq.com/article/100/comment?commentid=5019&reqnum=20&source=1");
    EXPECT_EQ(targets[2], "http://coral.qq.com/article/100/comment?commentid=5024&reqnum=20&source=1");

    const auto s = statuses();
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s[0], "正在初始化 >> http://news.qq.com/a/1.htm");
    EXPECT_EQ(s[1], "正在采集评论(第 1 页) >> 第一条新闻");
    EXPECT_EQ(s[2], "正在采集评论(第 2 页) >> 第一条新闻");
    EXPECT_EQ(s[3], "正在生成(1 篇) >> 第一条新闻");
    EXPECT_NE(std::find(s.begin(), s.end(), "正在初始化 >> 200"), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), "正在初始化 >> http://news.qq.com/a/2.htm"), s.end());
    EXPECT_EQ(s.back().rfind("采集完成！共生成 5 篇文章！耗费 ", 0), 0u) << s.back();

    // The page without a thread id and the unreachable one failed: the message names the
    // file that lists them, the status bar keeps the summary.
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(u8(platform.messages[0].text), u8(form.statuses.back()) + "\r\n其中 2 个地址采集失败，已列入“" +
                                                 lilan::testing::utf8Of(folder / u8"list_失败.txt") + "”。");
    EXPECT_EQ(readBytes(folder / u8"list_失败.txt"),
              "http://news.qq.com/a/2.htm\r\nhttp://127.0.0.1:1/unreachable.htm\r\n");
    EXPECT_EQ(u8(platform.messages[0].title), "信息：");
    EXPECT_EQ(u8(form.text("按钮开始采集")), "开始采集");
}

// A later news page names its thread only in its page data, and the service writes its
// pages in the real shape: every comment arrives whole, quotes and line breaks included, and
// each next page is asked for after the last id of the page before.
TEST_F(CollectionRunTest, RealShapeThreadOfALaterNewsPage) {
    const std::string thread = "4144260314";
    site.setPage("/omn/20190907/20190907A081B0.html",
                 newsPageBytes("新版新闻", "window.DATA = {\"article_id\": \"20190907A081B0\", \"title\": "
                                           "\"新版新闻\", \"comment_id\": \"" +
                                               thread + "\", \"tags\": \"\"};"),
                 "text/html", 200, "news.qq.com");
    std::vector<FixtureComment> comments = makeComments("丙", 45, 7000);
    comments[4].content = "他说\"好\"}，{\"id\":\"1\"}";
    comments[5].content = "第一行\n第二行";
    comments[6].content = "回车换行\r\n之后";
    site.setThread(thread, comments, CommentShape::Real);
    writeList("http://news.qq.com/omn/20190907/20190907A081B0.html\n");
    form.set("编辑框组合数", "0");
    form.set("编辑框评论最少字数", "0");
    form.set("编辑框模板", "#评论#|");
    run();

    const auto files = articles();
    ASSERT_EQ(files.size(), 1u);
    std::string expected;
    for (const FixtureComment& c : comments)
        expected += c.content + "|";
    EXPECT_EQ(u8(files.at("新版新闻.txt")), expected);

    std::vector<std::string> cursors;
    for (const auto& r : site.requests())
        if (r.target.find("article/" + thread + "/comment?commentid=") != std::string::npos)
            cursors.push_back(
                r.target.substr(r.target.find('=') + 1, r.target.find('&') - r.target.find('=') - 1));
    EXPECT_EQ(cursors, (std::vector<std::string>{"", "7019", "7039", "7044"}));
}

TEST_F(CollectionRunTest, MinimumLengthPageLimitAndOneArticlePerAddress) {
    writeList("100\n");
    form.set("编辑框页数", "1");
    form.set("编辑框组合数", "0");
    form.set("编辑框评论最少字数", "100");
    run();
    // Every comment is too short, yet the page counts: no article, one page read.
    EXPECT_TRUE(articles().empty());
    EXPECT_EQ(commentRequests(), 1);

    form.set("编辑框评论最少字数", "0");
    form.set("编辑框页数", "3");
    run();
    const auto files = articles();
    ASSERT_EQ(files.size(), 1u); // comments per article 0: one article per address
    const std::string text = u8(files.begin()->second);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
}

TEST_F(CollectionRunTest, PreviewShowsOneArticleOfAtMostTenComments) {
    writeList("http://news.qq.com/a/2.htm\n100\n200\n");
    form.checked["选择框预览"] = true;
    form.set("编辑框组合数", "20");
    run();
    EXPECT_TRUE(articles().empty());
    EXPECT_TRUE(fs::is_directory(out)); // the folder is still made
    EXPECT_EQ(commentRequests(), 1);
    ASSERT_EQ(platform.messages.size(), 1u); // the article itself, no summary
    const std::string shown = u8(platform.messages[0].text);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 10);
    EXPECT_EQ(statuses().back(), "预览完成！");
}

TEST_F(CollectionRunTest, StopFromAnEventPointEndsAfterTheAddress) {
    writeList("100\n200\n");
    form.set("编辑框等待", "30");
    onEvents = [&](CollectionServices& services) {
        // The user clicks the running button while page 1 is shown.
        if (!form.statuses.empty() && u8(form.statuses.back()).rfind("正在采集评论(第 1 页)", 0) == 0 &&
            u8(form.text("按钮开始采集")) == "停止采集") {
            startButtonClicked(form, services);
            EXPECT_EQ(u8(form.text("按钮开始采集")), "停止中..");
        }
    };
    run();
    EXPECT_EQ(commentRequests(), 1); // the stop is seen after the page's status
    const auto files = articles();
    ASSERT_EQ(files.size(), 2u); // 20 comments of page 1 make two articles of address 1
    EXPECT_EQ(statuses().back().rfind("采集完成！共生成 2 篇文章！", 0), 0u);
    EXPECT_EQ(u8(form.text("按钮开始采集")), "开始采集");
}

TEST_F(CollectionRunTest, StopDuringTheWaitTakesEffectAfterExactlyOneMorePage) {
    writeList("100\n200\n");
    form.set("编辑框等待", "50");
    int callsSincePageOne = -1;
    onEvents = [&](CollectionServices& services) {
        if (callsSincePageOne < 0 && !form.statuses.empty() &&
            u8(form.statuses.back()).rfind("正在采集评论(第 1 页)", 0) == 0)
            callsSincePageOne = 0;
        // The first call after page 1's status precedes the stop test; the ones after it
        // come from the wait.
        if (callsSincePageOne >= 0 && ++callsSincePageOne == 3) startButtonClicked(form, services);
    };
    run();
    // Page 2 is still read (thread 100 has three: 20, 5 and an empty one), then the run
    // stops without the empty page and without the second address.
    EXPECT_EQ(commentRequests(), 2);
    EXPECT_EQ(articles().size(), 3u); // 25 comments, ten an article
    const auto s = statuses();
    EXPECT_NE(std::find(s.begin(), s.end(), "正在采集评论(第 2 页) >> " + u8(state.currentTitle)), s.end());
    EXPECT_EQ(s.back().rfind("采集完成！共生成 3 篇文章！", 0), 0u) << s.back();
}

TEST_F(CollectionRunTest, ShuffleMixesTheFieldsOfOneAddressOnly) {
    writeList("http://news.qq.com/a/1.htm\n200\n");
    form.checked["选择框打乱"] = true;
    run();

    const auto s = statuses();
    const auto shuffling = std::find(s.begin(), s.end(), "正在打乱采集结果 >> 第一条新闻");
    ASSERT_NE(shuffling, s.end());
    EXPECT_EQ(*(shuffling - 1), "正在采集评论(第 2 页) >> 第一条新闻");
    EXPECT_EQ(*(shuffling + 1), "正在生成(1 篇) >> 第一条新闻");
    EXPECT_NE(std::find(s.begin(), s.end(), "正在打乱采集结果 >> 乙的讨论"), s.end());

    // Every line is nickname|region|content|title; each field of an address's articles comes
    // from that address's own comments, and the fields of one line no longer belong together.
    int mixed = 0;
    int lines = 0;
    for (const auto& [name, bytes] : articles()) {
        const std::string prefix = name.rfind("第一条新闻", 0) == 0 ? "甲" : "乙";
        for (const Text& line : splitList(bytes, "\n")) {
            const TextList fields = splitList(line, "|");
            ASSERT_EQ(fields.size(), 4u) << u8(line);
            const std::string nick = u8(fields[0]), content = u8(fields[2]);
            EXPECT_EQ(nick.rfind(prefix + "网友", 0), 0u) << name << ": " << nick;
            EXPECT_EQ(content.rfind(prefix + "评论内容第", 0), 0u) << name << ": " << content;
            const std::string nickNumber = nick.substr((prefix + "网友").size());
            const std::string contentNumber = content.substr(
                (prefix + "评论内容第").size(), content.size() - (prefix + "评论内容第条").size());
            mixed += nickNumber != contentNumber;
            ++lines;
        }
    }
    EXPECT_EQ(lines, 28); // 25 + 3 comments, none lost or added
    EXPECT_GT(mixed, 0);
}

// With no wait the next comment page is asked for while the page before is parsed; the
// site sees the same requests in the same order as with a wait, none past a page limit, and
// the same articles are written.
TEST_F(CollectionRunTest, PagesAskedForAheadKeepTheRequestsAndArticles) {
    struct Case {
        const char* wait;
        const char* pages;
        int commentRequests; // thread 100: 25 comments; thread 200: 3
    };
    const Case cases[] = {{"10", "全部", 5}, {"0", "全部", 5}, {"10", "2", 4}, {"0", "2", 4}, {"0", "1", 2}};
    std::map<std::string, std::vector<std::string>> targetsByPages;
    std::map<std::string, std::map<std::string, std::string>> filesByPages;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("wait ") + c.wait + ", pages " + c.pages);
        site.reset();
        site.setThread("100", makeComments("甲", 25, 5000));
        site.setThread("200", makeComments("乙", 3, 6000));
        fs::remove_all(out);
        writeList("100\n200\n");
        form.set("编辑框等待", c.wait);
        form.set("编辑框页数", c.pages);
        run();
        EXPECT_EQ(commentRequests(), c.commentRequests);
        std::vector<std::string> targets;
        for (const auto& r : site.requests())
            targets.push_back(r.target);
        // Every case of a page limit sees what its first (waiting) case saw.
        auto [known, first] = targetsByPages.emplace(c.pages, targets);
        EXPECT_EQ(targets, known->second);
        auto [knownFiles, firstFiles] = filesByPages.emplace(c.pages, articles());
        EXPECT_EQ(articles(), knownFiles->second);
        EXPECT_FALSE(articles().empty());
    }
}

// A stop clicked while a news page stalls ends that fetch at once and with it the run; the
// next address is never asked for. A stop clicked before a fetch begins leaves that fetch
// alone, so the page loop still sees it where it always did.
TEST_F(CollectionRunTest, StopDuringAStalledFetchEndsTheRun) {
    const std::string slow = site.base() + "/__fault/slow?ms=20000";
    writeList(slow + "\n100\n");
    int eventsOnSlowPage = 0;
    onEvents = [&](CollectionServices& services) {
        if (form.statuses.empty() || u8(form.statuses.back()).find("/__fault/slow") == std::string::npos)
            return;
        // The first call follows the status, before the fetch; later ones come from its wait.
        if (++eventsOnSlowPage == 3) startButtonClicked(form, services);
    };
    run();
    EXPECT_GE(eventsOnSlowPage, 3);
    EXPECT_EQ(web.lastOutcome().failure, FetchFailure::Cancelled);
    // The site records a request once it has answered it: the stalled page never was, and
    // the next address was never asked for.
    EXPECT_TRUE(site.requests().empty());
    EXPECT_TRUE(articles().empty());
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(u8(platform.messages[0].text).rfind("采集完成！共生成 0 篇文章！", 0), 0u);
    EXPECT_EQ(u8(form.text("按钮开始采集")), "开始采集");
}

TEST_F(CollectionRunTest, NoTemplateEndsBeforeAnyAddress) {
    writeList("100\n");
    form.set("编辑框模板", "");
    run();
    EXPECT_TRUE(site.requests().empty());
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(u8(platform.messages[0].text), "请先选择输入模板，单击‘可引用项目’可插入引用评论元素");
    EXPECT_EQ(u8(form.text("按钮开始采集")), "开始采集");
}

TEST_F(CollectionRunTest, MissingAddressListIsAnEmptyRun) {
    form.set("编辑框新闻地址", "/no/such/list.txt");
    run();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(u8(platform.messages[0].text).rfind("采集完成！共生成 0 篇文章！耗费 ", 0), 0u);
}

} // namespace

namespace {

TEST(ProbeNewsPage, TitlesAndThreadIds) {
    FixtureSite site;
    ScopedProxy proxy(site);
    WebClient web(std::chrono::seconds(5));
    struct Case {
        std::string path, html, expectedTitle, expectedId;
    } cases[] = {
        {"/p1.htm", "<TITLE>头条_新闻_腾讯网</TITLE> cmt_id = 11;", "头条", "11"},
        {"/p2.htm", "<title>讨论_评论_腾讯网</title> cmt_id = 12;", "讨论", "12"},
        {"/p3.htm", "<title>专题_腾讯网</title> cmt_id =  13 ;", "专题", "13"},
        {"/p4.htm", "<title>其他_标题</title>", "其他_标题", ""},
        {"/p5.htm", "<div vid=\" 555 \"></div> cmt_id = 123;", "", "555"},
        {"/p6.htm", "<div vid=\"\"></div> cmt_id = 123;", "", "123"},
        // Later pages name the thread only in their page data, as a "comment_id" key.
        {"/p7.htm",
         "<title>新版_腾讯新闻</title><script>window.DATA = {\"article_id\": \"20190907A081B0\", "
         "\"title\": \"新版\", \"comment_id\": \"4144260314\", \"tags\": \"\"};</script>",
         "新版", "4144260314"}, // the ending of 2020 on goes like the others
        {"/p8.htm", "<script>var DATA={\"comment_id\":4144260315,\"x\":1}</script>", "", "4144260315"},
        {"/p9.htm", "\"comment_id\" :\t\"16\"", "", "16"},
        {"/p10.htm", "\"comment_id\": \"\", \"comment_id\": \"17\"", "", "17"}, // the first with digits
        {"/p11.htm", "\"comment_id\": \"abc\", \"comment_id\": 18.5, \"comment_ids\": \"19\"", "", ""},
        {"/p12.htm", "cmt_id = 20; \"comment_id\": \"21\"", "", "20"},           // cmt_id comes first
        {"/p13.htm", "<div vid=\"22\"></div> \"comment_id\": \"23\"", "", "22"}, // and vid before it
        {"/p14.htm", "<div vid=\"\"></div> cmt_id = ; \"comment_id\": \"24\"", "", "24"},
    };
    for (const auto& c : cases) {
        site.setPage(c.path, gb(c.html), "text/html", 200, "news.qq.com");
        Text title = "old";
        EXPECT_EQ(u8(probeNewsPage(web, gb("http://news.qq.com" + c.path), false, title)), c.expectedId)
            << c.path;
        EXPECT_EQ(u8(title), c.expectedTitle) << c.path;
    }
    // A bare id is its own thread id even when the service does not answer.
    site.setPage("/777", "", "text/html", 500, "coral.qq.com");
    Text title = "old";
    EXPECT_EQ(probeNewsPage(web, "777", true, title), "777");
    EXPECT_EQ(title, "");
    const auto requests = site.requests();
    EXPECT_EQ(requests.back().target, "http://coral.qq.com/777");

    // The fixture site's own page of the later template.
    EXPECT_EQ(probeNewsPage(web, "http://news.qq.com/omn/20190907/20190907A000123.html", false, title),
              "4000000123");
}

} // namespace
