// The fixture site as the other tests use it: started by the launcher, shaped through its
// control calls, asked directly and as a proxy, over real loopback HTTP.
#include <algorithm>
#include <cstdlib>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <regex>

#include "support/fixture_site.h"

namespace lilan::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The result of one request: code is libcurl's transfer result, status the last response code (0
// when no answer arrived), headers every raw header line received, including those of a response
// that redirected, and body the bytes of the final answer.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;
    std::string body;
};

// libcurl's write and header callback. It appends size * count bytes to the std::string given as
// sink and reports them all as taken; a smaller return would make libcurl end the transfer with a
// write error.
size_t append(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

// One request with libcurl. Without viaEnvironment the request goes straight to its host;
// with it, libcurl picks the proxy from the environment as the program's clients do.
Fetched fetch(const std::string& url, bool viaEnvironment = false, const std::string& postBody = "",
              const std::vector<std::string>& extraHeaders = {}) {
    Fetched out;
    CURL* c = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const std::string& h : extraHeaders)
        headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // An empty CURLOPT_PROXY turns off every proxy, including one named by http_proxy, so a direct
    // request bypasses a ScopedProxy still in force.
    if (!viaEnvironment) curl_easy_setopt(c, CURLOPT_PROXY, "");
    // headers stays null when there are no extra headers. A "Host: ..." entry replaces libcurl's
    // own Host header, which lets a test name a host while connecting to the loopback base.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // Redirects are followed, so a redirecting address yields the body of the page it points to.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // A hung server then fails the test after 60 seconds instead of blocking it.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.headers);
    // An empty postBody keeps the request a GET. Any other makes it a POST of exactly those bytes;
    // the explicit size keeps zero and high bytes as they are.
    if (!postBody.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody.size()));
    }
    // The result code is not checked here; each caller compares it with what it expects.
    out.code = curl_easy_perform(c);
    // When no answer arrived, as after a reset or a close, the response code stays 0.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    // The header list is freed only after the transfer, because libcurl reads it during the
    // transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return out;
}

// The classic endpoint's address; an empty cursor asks for the first page. For example, ("777",
// "5044") gives "/article/777/comment?commentid=5044&reqnum=20&source=1".
std::string commentPath(const std::string& thread, const std::string& cursor) {
    return "/article/" + thread + "/comment?commentid=" + cursor + "&reqnum=20&source=1";
}

// Pages through a thread as the program does: the id of the last record is the next cursor.
// Returns the number of records of every page, the last (empty) page included.
std::vector<int> pageThrough(const std::string& base, const std::string& thread, bool viaEnvironment) {
    // Group 1 is the digits of a record's id, matched wherever a record object opens with its id
    // key.
    static const std::regex record(R"re(\{"id":"(\d+)")re");
    std::vector<int> counts;
    std::string cursor;
    // At most ten pages, so a site that never sends an empty page ends the loop instead of
    // hanging; 45 comments take four requests.
    for (int page = 0; page < 10; ++page) {
        Fetched f = fetch(base + commentPath(thread, cursor), viaEnvironment);
        EXPECT_EQ(f.code, CURLE_OK);
        EXPECT_EQ(f.status, 200);
        int n = 0;
        // The cursor becomes the last id matched on the page. A page without matches leaves it
        // unchanged and gives n = 0, which ends the loop; 45 comments give 20, 20, 5, 0.
        for (std::sregex_iterator it(f.body.begin(), f.body.end(), record), end; it != end; ++it, ++n)
            cursor = (*it)[1];
        counts.push_back(n);
        if (n == 0) break;
    }
    return counts;
}

// Cursor "0" asks for the first page. extra is appended verbatim, for example "&callback=jQuery_1"
// for an answer wrapped in that call.
std::string v2Path(const std::string& thread, const std::string& cursor, const std::string& extra = "") {
    return "/article/" + thread + "/comment/v2?orinum=20&oriorder=o&pageflag=1&cursor=" + cursor +
           "&scorecursor=0&orirepnum=0&reporder=o&reppageflag=1&source=1" + extra;
}

// Always an absolute address, so it reaches the site only through a proxy. reply_id, the last
// comment of the previous page, is added only when replyId is not empty.
std::string articleServiceUrl(const std::string& article, const std::string& replyId) {
    return "http://i.news.qq.com/getQQNewsComment?apptype=web&article_id=" + article +
           "&reqNum=20&transparam=" + (replyId.empty() ? "" : "&reply_id=" + replyId);
}

// The text between the first `open` and the next `close` after it.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    // An empty result means either that open is missing or that no close follows it; callers
    // cannot tell these apart. For example, between("\"last\":\"5045\",", "\"last\":\"", "\"")
    // gives "5045".
    const size_t from = text.find(open);
    if (from == std::string::npos) return {};
    const size_t to = text.find(close, from + open.size());
    return to == std::string::npos ? std::string() : text.substr(from + open.size(), to - from - open.size());
}

// Collects capture group 1 of every match, so the pattern must hold at least one group.
std::vector<std::string> allMatches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

// A comment as the dialects are compared: its fields as the service escapes them. Generated
// contents hold no quote, so a field is the text up to the next one.
struct SeenComment {
    std::string id, content, nick, region;
    // The defaulted comparison checks all four fields, so comparing vectors of these also checks
    // the order of the comments.
    bool operator==(const SeenComment&) const = default;
};

// A thread's comments through the classic endpoint (simple shape), following the cursor.
std::vector<SeenComment> classicComments(const std::string& base, const std::string& thread) {
    // Matches only records in the simple shape's key order with rootid, parent and rep all "0";
    // other records are not seen. Groups 1 to 4 are id, content, nick and region, as escaped JSON
    // text.
    static const std::regex record(
        R"re(\{"id":"(\d+)","rootid":"0","targetid":"\d+","parent":"0","time":"[^"]*","content":"([^"]*)","up":"[^"]*","rep":"0","userinfo":\{"userid":"\d+","nick":"([^"]*)","head":"[^"]*","region":"([^"]*)")re");
    std::vector<SeenComment> seen;
    std::string cursor;
    // At most ten pages; the first page that adds no comment ends the walk.
    for (int page = 0; page < 10; ++page) {
        const std::string body = fetch(base + commentPath(thread, cursor), true).body;
        const size_t before = seen.size();
        for (std::sregex_iterator it(body.begin(), body.end(), record), end; it != end; ++it)
            seen.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4]});
        if (seen.size() == before) break;
        // The next cursor is the id of the last comment collected so far.
        cursor = seen.back().id;
    }
    return seen;
}

// One page of the v2 dialect, read as a careful reader must: the comments only from
// oriCommList, each joined with its user from userList.
struct V2Page {
    std::vector<SeenComment> comments;
    // last holds the page's "last" field, and hasnext is true only when the literal "hasnext":true
    // appears anywhere in the body.
    std::string last;
    bool hasnext = false;
    std::vector<std::string> replyParents; // the comments the replies beside them answer
    std::vector<std::string> hotIds;
};

V2Page readV2Page(const std::string& body) {
    // Top-level comments only (parent "0"): content comes first, then userid (group 2, the key
    // used to look up the user), and a lazy gap up to the id (group 3) that stands before
    // targetid.
    static const std::regex record(
        R"re(\{"content":"([^"]*)","userid":"(\d+)","parent":"0",.*?,"id":"(\d+)","targetid")re");
    // Only a nonzero parent matches, so each reply yields the id of the comment it answers.
    static const std::regex replyParent(R"re("parent":"([1-9]\d*)")re");
    static const std::regex hotId(R"re("id":"(\d+)","targetid")re");
    V2Page page;
    // Both slices rely on the key order userList, then hotCommList, and oriCommList, then
    // repCommList; with another order the slice comes out empty.
    const std::string users = between(body, R"("userList":)", R"(,"hotCommList":)");
    const std::string records = between(body, R"("oriCommList":[)", R"(],"repCommList":)");
    for (std::sregex_iterator it(records.begin(), records.end(), record), end; it != end; ++it) {
        std::smatch who;
        // userList is keyed by userid, so the entry is found as "<userid>":{...}. A userid holds
        // only digits, so it adds no regex operators.
        const std::regex entry(
            "\"" + (*it)[2].str() +
            R"re(":\{"userid":"\d+","nick":"([^"]*)","head":"[^"]*","region":"([^"]*)")re");
        // A comment without a user fails the test but is still kept. The match is then empty, so
        // size() is 0 and nick and region stay empty.
        EXPECT_TRUE(std::regex_search(users, who, entry)) << "no user " << (*it)[2];
        page.comments.push_back(
            {(*it)[3], (*it)[1], who.size() ? who[1].str() : "", who.size() ? who[2].str() : ""});
    }
    page.last = between(body, R"("last":")", "\"");
    page.hasnext = body.find(R"("hasnext":true)") != std::string::npos;
    // Replies are read from repCommList up to userList, and hot ids from hotCommList up to the
    // first "]}," that closes the list and the data object.
    page.replyParents = allMatches(between(body, R"("repCommList":)", R"(,"userList":)"), replyParent);
    page.hotIds = allMatches(between(body, R"("hotCommList":[)", "]},"), hotId);
    return page;
}

// Every page of a thread in the v2 dialect, from cursor 0 on, each next cursor being the
// previous page's "last", until one says there is nothing more.
std::vector<V2Page> v2Pages(const std::string& base, const std::string& thread) {
    std::vector<V2Page> pages;
    // The first page is asked for with cursor "0". Every page must answer errCode 0 with the
    // thread as its targetid string. The walk ends when hasnext is false, or after ten pages.
    std::string cursor = "0";
    for (int n = 0; n < 10; ++n) {
        const Fetched f = fetch(base + v2Path(thread, cursor), true);
        EXPECT_EQ(f.status, 200);
        EXPECT_THAT(f.body, HasSubstr(R"({"errCode":0,"data":{"targetid":")" + thread + "\","));
        pages.push_back(readV2Page(f.body));
        if (!pages.back().hasnext) break;
        cursor = pages.back().last;
    }
    return pages;
}

TEST(FixtureSite, ServesInstalledPagesAndRecordsEveryRequest) {
    FixtureSite site;
    const std::string gbkBody = "<title>\xb2\xe2\xca\xd4</title>"; // 测试 in GBK
    // Status 203 and a GBK charset check that status, type and bytes all come back as installed.
    site.setPage("/x.htm", gbkBody, "text/html; charset=gbk", 203);
    site.setPage("/only-news.htm", "news only", "text/plain", 200, "news.qq.com");

    // The path was installed without a query, so it also answers "?q=1".
    Fetched got = fetch(site.base() + "/x.htm?q=1", false, "", {"X-Probe: one"});
    EXPECT_EQ(got.code, CURLE_OK);
    EXPECT_EQ(got.status, 203);
    EXPECT_EQ(got.body, gbkBody);
    EXPECT_THAT(got.headers, HasSubstr("Content-Type: text/html; charset=gbk\r\n"));
    // A POST whose body holds two raw non-ASCII bytes gets the same page.
    Fetched posted = fetch(site.base() + "/x.htm", false, "a=1&b=\xb2\xe2");
    EXPECT_EQ(posted.body, gbkBody);
    // A page installed for one host is not served to a request for another.
    EXPECT_EQ(fetch(site.base() + "/only-news.htm").status, 404);
    // Sent straight to loopback but naming the host, the host-bound page answers.
    EXPECT_EQ(fetch(site.base() + "/only-news.htm", false, "", {"Host: news.qq.com"}).body, "news only");

    std::vector<RecordedRequest> seen = site.requests();
    // Four requests: the GET, the POST and the two requests for the host-bound page.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/x.htm?q=1");
    EXPECT_EQ(seen[0].header("x-probe"), "one");
    // The extra header arrives last, with the letter case in which it was sent.
    EXPECT_EQ(seen[0].headers.back(), (std::pair<std::string, std::string>("X-Probe", "one")));
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, "a=1&b=\xb2\xe2");
    // 8 is the six ASCII bytes of "a=1&b=" plus the two raw bytes.
    EXPECT_EQ(seen[1].header("Content-Length"), "8");
    EXPECT_FALSE(seen[1].hasHeader("X-Probe"));

    // The reset also forgets the installed page, so /x.htm is 404 again.
    site.reset();
    EXPECT_TRUE(site.requests().empty());
    EXPECT_EQ(fetch(site.base() + "/x.htm").status, 404);
}

TEST(FixtureSite, DefinedThreadPagesByCursorWithTheServiceEscapes) {
    FixtureSite site;
    std::vector<FixtureComment> comments;
    // Comments get ids 5001 to 5045, so cursors can be traced by number.
    for (int i = 0; i < 45; ++i)
        comments.push_back({std::to_string(5001 + i), "第" + std::to_string(i) + "条", "网友", "北京:北京:"});
    comments[0].content = "a/b\"c\\d\r\ne中\xF0\x9F\x98\x80"; // 😀 lies beyond the BMP
    comments[1].region = "::";
    site.setThread("777", comments);

    // 45 comments: two full pages, the rest, and the closing empty page.
    EXPECT_EQ(pageThrough(site.base(), "777", false), (std::vector<int>{20, 20, 5, 0}));

    std::string first = fetch(site.base() + commentPath("777", "")).body;
    EXPECT_THAT(first, HasSubstr(R"({"id":"5001","rootid":"0","targetid":"777",)"));
    EXPECT_THAT(first, HasSubstr(R"("content":"a\/b\"c\\d\r\ne\u4e2d\ud83d\ude00")"));
    EXPECT_THAT(first, HasSubstr(R"("nick":"\u7f51\u53cb","head":"http:\/\/q.qlogo.cn\/)"));
    EXPECT_THAT(first, HasSubstr(R"("region":"::")"));
    EXPECT_THAT(first, HasSubstr(R"("hasnext":true)"));
    // After 5044 only 5045 remains, so retnum is 1 and hasnext is false.
    Fetched after44 = fetch(site.base() + commentPath("777", "5044"));
    EXPECT_THAT(after44.body, HasSubstr(R"("retnum":1,"first":"5045","last":"5045","hasnext":false)"));
    EXPECT_THAT(after44.headers, HasSubstr("Content-Type: application/json\r\n"));
    // A cursor the thread does not hold has nothing after it.
    EXPECT_THAT(fetch(site.base() + commentPath("777", "1")).body, HasSubstr(R"("commentid":[])"));
}

TEST(FixtureSite, RawThreadPagesAreServedInOrderAndStartOverWithoutCursor) {
    FixtureSite site;
    // The second body holds a raw 0xff byte and ends in a backslash, to show the bodies are not
    // re-encoded.
    site.setRawThreadPages("88", {"first page", std::string("second \xff page\\")});
    // A third request finds no raw body left and gets the empty page, with targetid as a number. A
    // request without a cursor then starts over at the first body.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "first page"},
        {"9", "second \xff page\\"},
        {"9",
         R"({"errCode":0,"data":{"targetid":88,"reqnum":20,"retnum":0,"first":"","last":"","hasnext":false,"commentid":[]}})"},
        {"", "first page"},
    };
    for (const auto& [cursor, body] : cases)
        EXPECT_EQ(fetch(site.base() + commentPath("88", cursor)).body, body);
}

TEST(FixtureSite, AnswersAsProxyForTheRealHostsFromTheDataset) {
    FixtureSite site;
    // The value from before is kept, to check that ScopedProxy restores it afterwards.
    const char* before = std::getenv("http_proxy");
    const std::string previous = before ? before : "";
    {
        ScopedProxy proxy(site);
        // Inside the scope, http_proxy is the site's own base address.
        EXPECT_EQ(std::getenv("http_proxy"), site.base());

        // An absolute address that libcurl sends to the proxy from the environment; the answer
        // comes from the site's dataset.
        Fetched page = fetch("http://news.qq.com/a/20130829/000120.htm", true);
        EXPECT_EQ(page.status, 200);
        EXPECT_THAT(page.body, HasSubstr("cmt_id = 1000000120;"));
        EXPECT_THAT(page.body,
                    HasSubstr("_\xd0\xc2\xce\xc5_\xcc\xda\xd1\xb6\xcd\xf8</title>")); // _新闻_腾讯网
        EXPECT_THAT(page.body, HasSubstr("charset=gb2312"));
        // The same thread, paged through the proxy by its real host, gives the counts 20, 20, 5,
        // 0.
        EXPECT_EQ(pageThrough("http://coral.qq.com", "1000000120", true), (std::vector<int>{20, 20, 5, 0}));

        Fetched column = fetch("http://news.qq.com/newsgn/zhxw/shizhengxinwen_3.htm", true);
        EXPECT_THAT(column.body, HasSubstr("<div class=\"mod newslist\">"));
        EXPECT_THAT(column.body, HasSubstr("href=\"http://NEWS.QQ.COM/a/20130829/010309.htm\""));
        // A column page beyond those in the dataset is 404, and a host the site does not stand for
        // gets 502.
        EXPECT_EQ(fetch("http://news.qq.com/newsgn/zhxw/shizhengxinwen_4.htm", true).status, 404);
        EXPECT_EQ(fetch("http://elsewhere.example/", true).status, 502);
    }
    const char* after = std::getenv("http_proxy");
    // Once the scope ends, http_proxy is back to its earlier value, or still unset.
    EXPECT_EQ(after ? after : "", previous);

    std::vector<RecordedRequest> seen = site.requests();
    ASSERT_FALSE(seen.empty());
    // Sent to a proxy, the target is the whole address, and the Host header names the real host.
    EXPECT_EQ(seen[0].target, "http://news.qq.com/a/20130829/000120.htm");
    EXPECT_EQ(seen[0].header("Host"), "news.qq.com");
}

// The v2 dialect pages through the same comments as the classic endpoint, with their users
// apart and replies and popular comments beside them; the thread ranges of the later dialects
// refuse the classic endpoint as documented.
TEST(FixtureSite, V2PagesHoldTheClassicCommentsWithTheirUsersApart) {
    FixtureSite site;
    ScopedProxy proxy(site);
    const std::string coral = "http://coral.qq.com";
    struct Case {
        std::string thread;
        long classicStatus;
        std::string classicBody;
        bool beyondBmp; // some contents end in a character beyond the BMP
    };
    // One thread of each range: the classic endpoint answers, refuses with errCode 1, or refuses
    // with a 404 page.
    const Case cases[] = {
        {"1000000120", 200, R"({"errCode":0,)", false},
        {"5000000007", 200, R"({"errCode":1,)", true},
        {"5100000007", 404, "<title>404", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
        const Fetched classic = fetch(coral + commentPath(c.thread, ""), true);
        EXPECT_EQ(classic.status, c.classicStatus);
        EXPECT_THAT(classic.body, HasSubstr(c.classicBody));

        std::vector<SeenComment> comments;
        std::vector<size_t> counts;
        const std::vector<V2Page> pages = v2Pages(coral, c.thread);
        ASSERT_FALSE(pages.empty());
        // The first page must carry replies beside its comments, so the reply check below is not
        // empty.
        EXPECT_FALSE(pages.front().replyParents.empty());
        for (const V2Page& page : pages) {
            counts.push_back(page.comments.size());
            ASSERT_FALSE(page.comments.empty());
            EXPECT_EQ(page.last, page.comments.back().id);
            // Two hot comments on a page of ten or more comments, one on a smaller page; each hot
            // comment and each replied-to comment must be on the same page.
            EXPECT_EQ(page.hotIds.size(), page.comments.size() >= 10 ? 2u : 1u);
            for (const std::string& id : page.hotIds)
                EXPECT_TRUE(std::any_of(page.comments.begin(), page.comments.end(),
                                        [&](const SeenComment& x) { return x.id == id; }));
            for (const std::string& parent : page.replyParents)
                EXPECT_TRUE(std::any_of(page.comments.begin(), page.comments.end(),
                                        [&](const SeenComment& x) { return x.id == parent; }));
            comments.insert(comments.end(), page.comments.begin(), page.comments.end());
        }
        // No empty page is counted here, because hasnext false ends v2Pages on the page of 5.
        EXPECT_EQ(counts, (std::vector<size_t>{20, 20, 5}));
        // Asking for what follows the last comment gives an empty page with empty lists.
        EXPECT_THAT(fetch(coral + v2Path(c.thread, comments.back().id), true).body,
                    HasSubstr(R"("oriretnum":0,"first":"","last":"","hasnext":false,"oriCommList":[],)"
                              R"("repCommList":[],"userList":[],"hotCommList":[]})"));
        // Only the later ranges hold a content that ends in that surrogate pair.
        EXPECT_EQ(std::any_of(comments.begin(), comments.end(),
                              [](const SeenComment& x) { return x.content.ends_with(R"(\ud83d\udc4d)"); }),
                  c.beyondBmp);

        // Default ThreadDialects turns the classic endpoint on for this thread without changing
        // its comments. The classic listing must then equal the v2 listing in order and field by
        // field.
        site.setDialects(c.thread, {});
        EXPECT_EQ(comments, classicComments(coral, c.thread));
    }
}

// A news page of 2020 on names its thread only in its page data; the thread refuses the
// classic endpoint, answers in v2, and the service by article id pages through the same
// comments. The app's view of the article names no thread.
TEST(FixtureSite, NewsPagesOf2020LeadToV2AndTheArticleService) {
    FixtureSite site;
    ScopedProxy proxy(site);
    const std::string article = "20200901A0ABCD00";
    // Both hosts serve the same news page for the article.
    for (const char* host : {"new.qq.com", "news.qq.com"}) {
        const Fetched page = fetch(std::string("http://") + host + "/rain/a/" + article, true);
        EXPECT_EQ(page.status, 200) << host;
        EXPECT_THAT(page.body, HasSubstr("_腾讯新闻</title>"));
        // The documented derivation: 5000000000 + (0ABCD00 in base 36) mod 100000000.
        EXPECT_THAT(page.body, HasSubstr("window.DATA = {\n\t\"article_id\": \"" + article +
                                         "\",\n\t\"comment_id\": \"5023714256\",\n\t\"title\": \""));
    }
    // The derived thread refuses the classic endpoint.
    EXPECT_THAT(fetch("http://coral.qq.com" + commentPath("5023714256", ""), true).body,
                HasSubstr(R"({"errCode":1,)"));
    const Fetched view = fetch("http://view.inews.qq.com/a/" + article, true);
    EXPECT_THAT(view.body, HasSubstr("window.DATA = {\n\t\"article_id\": \"" + article + "\",\n"));
    EXPECT_THAT(view.body, Not(HasSubstr("comment_id")));

    // Top-level comments of the article service only: parent_id "0".
    static const std::regex comment(R"re(\{"reply_id":"(\d+)","article_id":"[^"]*","parent_id":"0")re");
    std::vector<std::string> ids;
    std::vector<std::string> bnext;
    // The loop continues while the last page said bnext 1, for at most ten pages; each next
    // request takes the last id collected as reply_id.
    for (int n = 0; n < 10 && (bnext.empty() || bnext.back() == "1"); ++n) {
        const std::string body = fetch(articleServiceUrl(article, ids.empty() ? "" : ids.back()), true).body;
        EXPECT_THAT(body, HasSubstr(R"({"ret":0,)"));
        EXPECT_THAT(body,
                    HasSubstr(R"(},[{"reply_id":")")); // some comments come as lists, replies after them
        const std::vector<std::string> page = allMatches(body, comment);
        ids.insert(ids.end(), page.begin(), page.end());
        // bnext is read as the text up to the next comma, so "1" or "0".
        bnext.push_back(between(body, R"("bnext":)", ","));
    }
    EXPECT_EQ(bnext, (std::vector<std::string>{"1", "1", "0"}));
    std::vector<std::string> v2Ids;
    for (const V2Page& page : v2Pages("http://coral.qq.com", "5023714256"))
        for (const SeenComment& c : page.comments)
            v2Ids.push_back(c.id);
    // The article service and v2 must give the same 45 ids in the same order.
    EXPECT_EQ(ids, v2Ids);
    EXPECT_EQ(ids.size(), 45u);
    // The same article id in lowercase is not known to the service: ret -1.
    EXPECT_THAT(fetch(articleServiceUrl("20200901A0abcd00", ""), true).body, HasSubstr(R"({"ret":-1,)"));
}

// What a test chooses for a thread: which endpoints answer, the article it belongs to, and
// raw pages and faults, which reach the later dialects as they reach the classic one.
TEST(FixtureSite, ThreadsChooseTheirEndpointsAndArticle) {
    FixtureSite site;
    struct Case {
        std::string thread;
        std::optional<ThreadDialects> dialects; // none: the default of the thread's range
        long classicStatus;
        std::string classicBody, v2Body;
    };
    const std::string answered = R"({"errCode":0,)";
    const std::string refused = R"({"errCode":1,)";
    // The rows run in order on one site, so a choice persists. Both off, then ThreadDialects{},
    // brings both back. The later range 52... refuses both by default, and choosing the defaults
    // turns both on in a range that refuses classic by default.
    const Case cases[] = {
        {"1000000005", std::nullopt, 200, answered, answered},
        {"1000000005", ThreadDialects{false, true}, 200, refused, answered},
        {"1000000005", ThreadDialects{false, true, ClassicRefusal::NotFound}, 404, "<title>404", answered},
        {"1000000005", ThreadDialects{false, false}, 200, refused, R"({"errCode":1,"data":[],)"},
        {"1000000005", ThreadDialects{}, 200, answered, answered},
        {"5200000005", std::nullopt, 200, refused, refused},
        {"5000000005", ThreadDialects{}, 200, answered, answered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread + (c.dialects ? " chosen" : " by default"));
        // A row without dialects leaves the thread as the earlier rows set it.
        if (c.dialects) site.setDialects(c.thread, *c.dialects);
        const Fetched classic = fetch(site.base() + commentPath(c.thread, ""));
        EXPECT_EQ(classic.status, c.classicStatus);
        EXPECT_THAT(classic.body, HasSubstr(c.classicBody));
        EXPECT_THAT(fetch(site.base() + v2Path(c.thread, "0")).body, HasSubstr(c.v2Body));
    }

    // Only from here on does the environment send requests through the site; the earlier fetches
    // went direct.
    ScopedProxy proxy(site);
    const std::string article = "20240101A00000042";
    // Two comments, ids 11 and 12, with the regions 北京:北京: and ::.
    site.setThread("4242", {{"11", "一/二", "甲", "北京:北京:"}, {"12", "三", "乙", "::"}});
    site.linkArticle(article, "4242");
    EXPECT_THAT(fetch("http://new.qq.com/rain/a/" + article, true).body,
                HasSubstr("\"comment_id\": \"4242\","));
    const std::string service = fetch(articleServiceUrl(article, ""), true).body;
    // The article service writes UTF-8 as is and leaves the slash unescaped, unlike the comment
    // service's escapes.
    EXPECT_THAT(service, HasSubstr(R"("reply_content":"一/二",)"));
    // The region 北京:北京: comes out as province_city 北京, and :: comes out as an empty province_city.
    EXPECT_THAT(
        service,
        HasSubstr(
            R"("nick":"甲","head_url":"https://q.qlogo.cn/g?b=qq&nk=100000&s=100","province_city":"北京"})"));
    EXPECT_THAT(service, HasSubstr(R"("province_city":""})"));
    // bnext is 0 because both comments fit on one page.
    EXPECT_THAT(service, HasSubstr(R"("bnext":0,)"));
    // A callback parameter wraps the v2 JSON in a call of that name.
    const std::string jsonp =
        fetch("http://coral.qq.com" + v2Path("4242", "0", "&callback=jQuery_1"), true).body;
    EXPECT_TRUE(jsonp.starts_with(R"(jQuery_1({"errCode":0,)") && jsonp.ends_with("})")) << jsonp;
    // The user of the second comment is keyed by its userid, 100001, one after the 100000 shown in
    // the first one's head_url.
    EXPECT_THAT(jsonp, HasSubstr(R"("100001":{"userid":"100001","nick":"\u4e59",)"));
    // A lowercase article id is refused with std::runtime_error.
    EXPECT_THROW(site.linkArticle("20240101a00000042", "4242"), std::runtime_error);

    // Raw pages answer every dialect in one sequence; a first page starts it over.
    site.setRawThreadPages("4242", {"raw one", "raw two"});
    // Raw bodies are taken in one sequence across v2 and the article service. A first-page
    // request, v2 cursor "0" or no reply_id, starts it over, and any other takes the next body.
    const std::pair<std::string, std::string> raw[] = {
        {"http://coral.qq.com" + v2Path("4242", "0"), "raw one"},
        {articleServiceUrl(article, "11"), "raw two"},
        {articleServiceUrl(article, ""), "raw one"},
        {"http://coral.qq.com" + v2Path("4242", "11"), "raw two"},
        {"http://coral.qq.com" + v2Path("4242", "0"), "raw one"},
    };
    for (const auto& [url, body] : raw)
        EXPECT_EQ(fetch(url, true).body, body) << url;

    // The paths hold no query, so each rule covers every address under its path.
    const std::pair<std::string, std::string> faulty[] = {
        {"/article/4242/comment/v2", "http://coral.qq.com" + v2Path("4242", "0")},
        {"/getQQNewsComment", articleServiceUrl(article, "")},
    };
    for (const auto& [path, url] : faulty) {
        SCOPED_TRACE(path);
        // One failure of status 503, after which the same address answers 200.
        site.setFaulty(path, {FaultKind::Status, 1, 503});
        EXPECT_EQ(fetch(url, true).status, 503);
        EXPECT_EQ(fetch(url, true).status, 200);
    }
}

TEST(FixtureSite, FaultModesBreakRequestsAsNamed) {
    FixtureSite site;
    site.setPage("/landing.htm", "landed");
    struct Case {
        std::string path;
        CURLcode code;
        long status;
        std::string inHeaders;
        std::string inBody;
    };
    // An empty inHeaders or inBody matches anything. The truncated answer keeps status 200 but
    // ends in CURLE_PARTIAL_FILE. The redirect is followed, so the first response's Location shows
    // in the headers and the landing body in the body.
    const std::vector<Case> cases = {
        {"/__fault/slow?ms=50", CURLE_OK, 200, "", "50 ms"},
        {"/__fault/status?code=503", CURLE_OK, 503, "", "503"},
        {"/__fault/truncated", CURLE_PARTIAL_FILE, 200, "", ""},
        {"/__fault/invalid-utf8", CURLE_OK, 200, "charset=utf-8", "\xff\xfe"},
        {"/__fault/redirect?to=/landing.htm", CURLE_OK, 200, "Location: /landing.htm", "landed"},
        {"/__fault/setcookie", CURLE_OK, 200, "Set-Cookie: k=v; path=/\r\nSet-Cookie: ", ""},
        {"/__fault/echo", CURLE_OK, 200, "", "GET /__fault/echo HTTP/1.1\r\nHost: 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Fetched f = fetch(site.base() + c.path);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.status, c.status);
        EXPECT_THAT(f.headers, HasSubstr(c.inHeaders));
        EXPECT_THAT(f.body, HasSubstr(c.inBody));
    }

    // A reset connection gives an error code and no body.
    Fetched reset = fetch(site.base() + "/__fault/reset");
    EXPECT_NE(reset.code, CURLE_OK);
    EXPECT_TRUE(reset.body.empty());
    // mb=2 gives exactly 2 MiB of body.
    Fetched huge = fetch(site.base() + "/__fault/huge?mb=2");
    EXPECT_EQ(huge.body.size(), 2u * 1024 * 1024);
    // The body ends in one backslash, not two.
    Fetched backslash = fetch(site.base() + "/__fault/backslash");
    ASSERT_FALSE(backslash.body.empty());
    EXPECT_EQ(backslash.body.back(), '\\');
    EXPECT_NE(backslash.body[backslash.body.size() - 2], '\\');
}

// Faulty addresses fail their first N requests, each address counting its own, and then
// answer as they otherwise would; a negative count fails them all.
TEST(FixtureSite, FaultyAddressesFailTheirFirstRequestsThenAnswer) {
    FixtureSite site;
    // A 1000-byte page, so a cut-off answer differs from the whole one.
    const std::string page = std::string(1000, 'p');
    site.setPage("/page.htm", page);
    struct Case {
        const char* name;
        FaultRule rule;
        CURLcode code; // of a failed request
        long status;
    };
    // Each rule fails the first two requests of each address.
    const Case cases[] = {
        {"reset", {FaultKind::Reset, 2}, CURLE_RECV_ERROR, 0},
        {"closed without answer", {FaultKind::Empty, 2}, CURLE_GOT_NOTHING, 0},
        {"cut off", {FaultKind::CutOff, 2}, CURLE_PARTIAL_FILE, 200},
        {"503", {FaultKind::Status, 2}, CURLE_OK, 503},
        {"429", {FaultKind::Status, 2, 429}, CURLE_OK, 429},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // reset also forgets pages, so the page is installed again before each rule.
        site.reset();
        site.setPage("/page.htm", page);
        site.setFaulty("/page.htm", c.rule);
        // Two queries under one faulty path: each fails twice on its own count, then answers.
        for (const char* query : {"?a=1", "?a=2"}) {
            for (int i = 0; i < 2; ++i) {
                const Fetched failed = fetch(site.base() + "/page.htm" + query);
#ifdef _WIN32
                // Wine passes some resets from the Linux side on as a plain close.
                if (c.code == CURLE_RECV_ERROR && failed.code == CURLE_GOT_NOTHING) {
                    EXPECT_EQ(failed.status, 0);
                    continue;
                }
#endif
                EXPECT_EQ(failed.code, c.code);
                EXPECT_EQ(failed.status, c.status);
                // A failed request never carries the whole page; a cut-off one brings less than
                // the 1000 bytes.
                EXPECT_NE(failed.body, page);
            }
            const Fetched answered = fetch(site.base() + "/page.htm" + query);
            EXPECT_EQ(answered.code, CURLE_OK);
            EXPECT_EQ(answered.body, page);
        }
    }

    // A negative count fails every request, here five in a row with 500.
    site.setFaulty("/page.htm", {FaultKind::Status, -1, 500});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fetch(site.base() + "/page.htm").status, 500);
    // A reset forgets them.
    site.reset();
    // Once the reset has forgotten the rule, the page answers on the first try.
    site.setPage("/page.htm", page);
    EXPECT_EQ(fetch(site.base() + "/page.htm").body, page);
}

TEST(FixtureSite, StopsItsServerWhenDestroyed) {
    std::string base;
    {
        FixtureSite site;
        base = site.base();
        // The server answers while the site lives.
        EXPECT_EQ(fetch(base + "/__fault/status?code=200").status, 200);
    }
    // Once the site is destroyed, nothing listens on its port any more.
    EXPECT_EQ(fetch(base + "/").code, CURLE_COULDNT_CONNECT);
}

TEST(FixtureSite, Base64RoundTripsEveryByteAndRejectsBadText) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // Lengths 0 to 3 cover each padding case, and 256 covers every byte value.
    for (size_t n : {0u, 1u, 2u, 3u, 256u}) {
        std::string bytes = all.substr(0, n);
        EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << n;
    }
    // Two bytes encode to three characters and one "=".
    EXPECT_EQ(base64Encode("ab"), "YWI=");
    // Missing padding, a character outside the alphabet and data after padding are each rejected.
    for (const char* bad : {"YWI", "Y*I=", "YQ==YWI="})
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
}

} // namespace
} // namespace lilan::testing
