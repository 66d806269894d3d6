// The comment service's later dialects: their readers against the classic reader over the
// same comments, and runs whose threads only a later dialect answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "core/address_list.h"
#include "core/comment_dialect.h"
#include "core/comment_page.h"
#include "core/later_comment_pages.h"
#include "core/news_page.h"
#include "site_run_fixture.h"
#include "text/encoding.h"

namespace lilan {
namespace {

using namespace lilan::testing;
namespace fs = std::filesystem;

// The classic pages of a thread read to their end: every record and each page's cursor.
struct Thread {
    // Every record of every page, appended in page order as each page is read.
    CommentList records;
    // One entry per page read: the last comment id that page gave, so a thread read in three pages
    // holds three cursors.
    std::vector<Text> cursors;
};

// Starts from an empty cursor and asks for the page after it; the only way out is a page that
// readJsonCommentPage does not read, and that page adds neither records nor a cursor.
Thread readClassic(WebClient& web, const std::string& thread) {
    Thread out;
    for (Text cursor;;) {
        const std::optional<JsonCommentPage> page =
            readJsonCommentPage(web.visit(commentPageAddress(thread, cursor)));
        if (!page) return out;
        out.records.insert(out.records.end(), page->records.begin(), page->records.end());
        // The page's last id is both the next cursor and the one recorded, so the classic and v2
        // cursor lists can be compared page by page.
        out.cursors.push_back(cursor = page->lastCommentId);
    }
}

// Walks the same thread through the V2 dialect's own addresses, ending on a page with no records
// or on the first page whose hasNext is false.
Thread readV2(WebClient& web, const std::string& thread) {
    Thread out;
    const auto dialect = makeDialect(Dialect::V2);
    for (Text cursor;;) {
        const std::optional<V2CommentPage> page =
            readV2CommentPage(web.visit(dialect->pageAddress(thread, cursor)));
        // Unlike the classic walk, an unread v2 page is a test failure, reported with the cursor
        // that was asked.
        EXPECT_TRUE(page) << "cursor " << cursor;
        // A page with no records ends the walk before its cursor is kept, so an empty last page
        // adds nothing to compare.
        if (!page || page->records.empty()) return out;
        out.records.insert(out.records.end(), page->records.begin(), page->records.end());
        out.cursors.push_back(cursor = page->last);
        // The page's records and cursor are already kept when hasNext ends the walk.
        if (!page->hasNext) return out;
    }
}

// Members are built in declaration order, so the site exists before the proxy built over it; the
// client waits at most five seconds per visit.
class DialectReaders : public ::testing::Test {
protected:
    FixtureSite site;
    ScopedProxy proxy{site};
    WebClient web{std::chrono::seconds(5)};
};

// v2 pages hold the same comments as the classic ones, with the users apart, replies and
// popular comments beside them, and the id after the content; each field must read as the
// classic reader reads it, characters beyond the BMP included.
TEST_F(DialectReaders, AV2ThreadReadsAsItsClassicPagesRead) {
    for (const std::string thread : {"1000000077", "5000000007"}) {
        // Both dialects are opened for the thread, so the same comments are served in each.
        site.setDialects(thread, {.classic = true, .v2 = true});
        const Thread classic = readClassic(web, thread);
        const Thread v2 = readV2(web, thread);
        ASSERT_EQ(classic.records.size(), 45u) << thread;
        // Equal lists mean the same records in the same order, not just the same count.
        EXPECT_EQ(v2.records, classic.records) << thread;
        EXPECT_EQ(v2.cursors, classic.cursors) << thread;
    }
    // The thread of the second range has contents ending in a character beyond the BMP.
    const Thread v2 = readV2(web, "5000000007");
    EXPECT_TRUE(std::any_of(v2.records.begin(), v2.records.end(), [](const CommentRecord& r) {
        return u8(r.content).find("👍") != std::string::npos;
    }));
}

TEST_F(DialectReaders, TheArticleServiceGivesTheThreadsCommentsWithoutReplies) {
    // The article id is linked to thread 1000000078, so both services serve the same comments and
    // the classic reading is the reference for content, nickname and region.
    site.linkArticle("20240101A00000100", "1000000078");
    const Thread classic = readClassic(web, "1000000078");
    const auto dialect = makeDialect(Dialect::ArticleId);
    CommentList comments;
    Text cursor;
    int pages = 0;
    // Each pass visits the article service's page for the current cursor and reads it into
    // comments; the loop stops at the first page not held, or breaks after a held page with no
    // more to follow, and pages counts only held pages.
    for (PageReading reading;
         (reading = dialect->readPage(web.visit(dialect->pageAddress("20240101A00000100", cursor)), cursor,
                                      comments, 0))
             .held;) {
        ++pages;
        if (!reading.more) break;
    }
    EXPECT_EQ(pages, 3);
    ASSERT_EQ(comments.size(), classic.records.size());
    for (size_t i = 0; i < comments.size(); ++i) {
        EXPECT_EQ(u8(comments[i].content), u8(classic.records[i].content)) << i;
        EXPECT_EQ(u8(comments[i].nickname), u8(classic.records[i].nickname)) << i;
        // The region is the province alone ("北京" of "北京:北京:"), none for "::".
        const std::string region = u8(classic.records[i].region);
        // In "北京:北京:" the first ':' follows the six bytes of "北京", so the expected region is "北京";
        // for "::" find gives 0, and either branch yields an empty region.
        EXPECT_EQ(u8(comments[i].region), region == "::" ? "" : region.substr(0, region.find(':'))) << i;
    }
}

// Each case is a raw body; answered means the reader returns a page, and records is how many
// records that page must hold.
TEST(LaterDialectPages, WhatCountsAsAnAnswer) {
    struct Case {
        const char* name;
        std::string body;
        bool answered;
        size_t records;
    } v2Cases[] = {
        {"an error code", R"({"errCode":1,"data":[],"info":{"time":1}})", false, 0},
        {"no error code", R"({"data":{"oriCommList":[]}})", false, 0},
        {"an HTML page", "<html>404</html>", false, 0},
        {"JSONP",
         R"(cb({"errCode":0,"data":{"last":"5","hasnext":false,"oriCommList":[{"content":"x","userid":"9","id":"5"}],"userList":{"9":{"nick":"n","region":"r"}}}});)",
         true, 1},
        {"no users",
         R"({"errCode":0,"data":{"oriCommList":[{"content":"x","userid":"9","id":"5"}],"userList":[]}})",
         true, 1},
        {"an id of letters", R"({"errCode":0,"data":{"oriCommList":[{"content":"x","id":"a5"}]}})", false, 0},
        {"content not a string", R"({"errCode":0,"data":{"oriCommList":[{"content":7,"id":"5"}]}})", false,
         0},
    };
    for (const Case& c : v2Cases) {
        const std::optional<V2CommentPage> page = readV2CommentPage(c.body);
        EXPECT_EQ(page.has_value(), c.answered) << c.name;
        if (page) {
            EXPECT_EQ(page->records.size(), c.records) << c.name;
        }
    }
    // The JSONP case: its one record takes nickname "n" and region "r" from userList entry "9",
    // which its userid names.
    const std::optional<V2CommentPage> jsonp = readV2CommentPage(v2Cases[3].body);
    ASSERT_TRUE(jsonp);
    EXPECT_EQ(jsonp->records[0], (CommentRecord{"n", "r", "x", "5"}));
    EXPECT_EQ(jsonp->last, "5");

    // In "records and lists" the new array holds a record, a list of two records and an empty
    // list; three reply ids must give two records.
    Case articleCases[] = {
        {"an error", R"({"ret":-1,"errmsg":"no"})", false, 0},
        {"records and lists",
         R"({"ret":0,"comments":{"new":[{"reply_id":"1","reply_content":"a"},[{"reply_id":"2","reply_content":"b"},{"reply_id":"3","reply_content":"reply"}],[]]},"bnext":0})",
         true, 2},
        {"a record without content", R"({"ret":0,"comments":{"new":[{"reply_id":"1"}]}})", false, 0},
    };
    for (const Case& c : articleCases) {
        const std::optional<ArticleCommentPage> page = readArticleCommentPage(c.body);
        EXPECT_EQ(page.has_value(), c.answered) << c.name;
        if (page) {
            EXPECT_EQ(page->records.size(), c.records) << c.name;
        }
    }
}

// As the cases show, the preferred dialect comes first and the rest follow in Classic, V2,
// ArticleId order; the second flag false drops ArticleId, and the first flag false leaves only
// ArticleId, even when V2 is preferred.
TEST(DialectOrder, ThePreferredFirstThenTheFallbackOrder) {
    using D = std::vector<Dialect>;
    EXPECT_EQ(dialectOrder(Dialect::Classic, true, true),
              (D{Dialect::Classic, Dialect::V2, Dialect::ArticleId}));
    EXPECT_EQ(dialectOrder(Dialect::V2, true, false), (D{Dialect::V2, Dialect::Classic}));
    EXPECT_EQ(dialectOrder(Dialect::ArticleId, true, true),
              (D{Dialect::ArticleId, Dialect::Classic, Dialect::V2}));
    EXPECT_EQ(dialectOrder(Dialect::V2, false, true), (D{Dialect::ArticleId}));
}

// The id comes from the address path or from the page's article_id field; a classic dated address
// and an empty article_id both give "".
TEST(NewsPages, ArticleIdsFromTheDataOrTheAddress) {
    struct Case {
        std::string line, page, expected;
    } cases[] = {
        {"http://new.qq.com/rain/a/20200901A0ABCD00", "", "20200901A0ABCD00"},
        {"http://view.inews.qq.com/a/20240101A00000100?from=x", "", "20240101A00000100"},
        {"http://x/page", "window.DATA = {\n\t\"article_id\": \"20231212A0XYZ900\",\n", "20231212A0XYZ900"},
        {"http://news.qq.com/a/20130829/000123.htm", "", ""}, // a classic page: no article id
        {"http://x/page", "\"article_id\": \"\"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(articleIdOf(c.line, c.page), c.expected) << c.line;
}

class DialectRunTest : public SiteRunTest {
protected:
    // Each address makes its own article, one line per comment as nickname|region|content.
    DialectRunTest() { oneArticlePerAddress("#昵称#|#所在地#|#评论#\n"); }

    std::map<std::string, std::string> articles() const { return filesIn(out()); }

    // Keeps, in the order the site received them, the requests to the classic and v2 comment
    // endpoints and to the article service.
    std::vector<std::string> commentRequests() {
        std::vector<std::string> targets;
        for (const auto& r : site.requests()) {
            if (r.target.find("/comment") != std::string::npos ||
                r.target.find("getQQNewsComment") != std::string::npos)
                targets.push_back(r.target);
        }
        return targets;
    }
};

// The classic endpoint refuses these threads: the run asks v2 once, then v2 first.
TEST_F(DialectRunTest, ThreadsTheClassicServiceRefusesAreReadInV2) {
    // A news page address and a bare thread id, each ended by CRLF.
    writeBytes(listFile(), "http://new.qq.com/rain/a/20200901A0ABCD00\r\n5100000003\r\n");
    collect();

    const auto files = articles();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& [name, text] : files) {
        // 45 newline-ended lines per file means every comment of each thread was written.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 45) << name;
        EXPECT_EQ(text.find("|::|"), std::string::npos) << "the unplaced region reads as 火星";
    }
    // The article's title has lost the site's ending.
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const auto& f) {
        // One file is named for the article rather than the bare id, and its name no longer holds
        // "腾讯新闻".
        return f.first.find("腾讯新闻") == std::string::npos && f.first != "5100000003.txt";
    }));
    const std::vector<std::string> requests = commentRequests();
    ASSERT_GE(requests.size(), 2u);
    // The first comment request is the classic one with an empty commentid; the second asks v2
    // from cursor 0 for the same thread.
    EXPECT_NE(requests[0].find("/article/5023714256/comment?commentid=&reqnum=20"), std::string::npos);
    EXPECT_NE(requests[1].find("/article/5023714256/comment/v2?orinum=20&oriorder=o&pageflag=1&cursor=0&"),
              std::string::npos);
    // Every later request is in v2: the second thread is never asked in the classic dialect.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.find("/comment?") != std::string::npos; }),
              1);
    // A final message, if any, must not report failed addresses.
    EXPECT_TRUE(platform.messages.empty() ||
                u8(platform.messages.back().text).find("失败") == std::string::npos);
}

// The nicknames and regions of v2 come from its user list, and no reply or repeated popular
// comment joins the thread's comments.
TEST_F(DialectRunTest, AV2ArticleHoldsTheThreadsCommentsOnce) {
    writeBytes(listFile(), "5000000011\r\n");
    collect();
    const auto files = articles();
    ASSERT_EQ(files.size(), 1u);
    std::set<std::string> lines;
    std::istringstream text(u8(files.begin()->second));
    for (std::string line; std::getline(text, line);) {
        // "||" would mean an empty field between two separators.
        EXPECT_EQ(line.find("||"), std::string::npos) << "a line without its nickname or region: " << line;
        // rfind with position 0 only matches at the start: a leading "|" would mean an empty
        // nickname.
        EXPECT_EQ(line.rfind("|", 0), std::string::npos) << line;
        lines.insert(line);
    }
    // The set drops repeats, so 45 distinct lines means each comment was written once and nothing
    // else was added.
    EXPECT_EQ(lines.size(), 45u);
}

TEST_F(DialectRunTest, AThreadNoDialectAnswersIsAFailedAddressAndTheArticleServiceIsTheLastResort) {
    site.linkArticle("20240101A00000100", "5200000001");
    writeBytes(listFile(), "5200000002\r\nhttp://view.inews.qq.com/a/20240101A00000100\r\n");
    collect();

    const auto files = articles();
    // The bare id has no article id, so when no dialect answers it nothing is written for it.
    ASSERT_EQ(files.size(), 1u) << "the bare id has no article to fall back on";
    EXPECT_EQ(std::count(files.begin()->second.begin(), files.begin()->second.end(), '\n'), 45);
    // The failed list holds only the bare id's line, CRLF ended.
    EXPECT_EQ(readBytes(failedFile()), "5200000002\r\n");
    // The article's page names no thread: only the article service is asked for it, as a
    // browser with the article as its referrer.
    bool askedByArticle = false;
    // Every request to the article service for this id must carry the article as referrer and a
    // Chrome user agent.
    for (const auto& r : site.requests()) {
        if (r.target.find(
                "getQQNewsComment?apptype=web&article_id=20240101A00000100&reqNum=20&transparam=") ==
            std::string::npos)
            continue;
        askedByArticle = true;
        EXPECT_EQ(r.header("Referer"), "http://view.inews.qq.com/a/20240101A00000100");
        EXPECT_NE(r.header("User-Agent").find("Chrome/"), std::string::npos);
    }
    EXPECT_TRUE(askedByArticle);
}

// An empty classic thread is an answer: nothing else is asked.
TEST_F(DialectRunTest, AnEmptyClassicThreadEndsThere) {
    // The thread exists but holds no comments.
    site.setThread("1000000090", {});
    writeBytes(listFile(), "1000000090\r\n");
    collect();
    // One comment request: the empty classic answer ends the thread without any fallback dialect
    // being asked.
    EXPECT_EQ(commentRequests().size(), 1u);
    EXPECT_FALSE(fs::exists(failedFile()));
}

TEST(AddressLines, TheCommentServicesOwnAddressesAreCutToTheirThread) {
    // Both schemes give the bare thread number, and the trailing blank is dropped.
    EXPECT_EQ(cleanAddressLine("https://coral.qq.com/4144260314 "), "4144260314");
    EXPECT_EQ(cleanAddressLine("http://coral.qq.com/4144260314"), "4144260314");
}

} // namespace
} // namespace lilan
