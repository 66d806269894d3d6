#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/comment_filter.h"
#include "core/comment_page.h"
#include "comment_pages.h"
#include "core/response_decoder.h"
#include "support/memory_form.h"
#include "support/printers.h"

using namespace lilan;
using lilan::testing::gb;
using lilan::testing::PageComment;
using lilan::testing::RecordingPlatform;

TEST(UnescapeResponse, DecodesLikeAScriptStringLiteral) {
    struct Case {
        Text body;
        Text expected;
    } cases[] = {
        {"\\u4e2d\\u6587", gb("中文")},
        {"a\\/b", "a/b"},
        {"say \\\"hi\\\"", "say \"hi\""},
        {"tab\\tend", "tab\tend"},
        {"\\x41\\101\\q", "AAq"},
        {"%41%u0042%zz%", "AB%zz%"},
        {"it's", "it's"},
        {gb("’"), "'"}, // a right quote in the response comes back as an apostrophe
        {"line1\r\nline2", "line1\r\nline2"},
        {"\rfirst", "first"},
        {"\\\\u4e2d", gb("中")}, // an escaped backslash before "u" still reads as a %u escape
        {"\\ud83d\\ude00", gb("😀")},
        {"\\ud83d.", "?."}, // a lone surrogate cannot be written
        {"", ""},
        // A body that would break the string literal gives nothing.
        {"raw\nfeed", ""},
        {"trailing\\", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unescapeResponse(c.body), c.expected) << c.body;
}

namespace {

std::string record(const std::string& id, const std::string& content, const std::string& nick,
                   const std::string& region) {
    return lilan::testing::simpleRecord({id, content, nick, region});
}

std::string page(const std::vector<std::string>& records) {
    return lilan::testing::simplePage(records);
}

// What a reader made of a page.
struct PageResult {
    bool hadRecords;
    CommentList comments;
    Text cursor;
    bool operator==(const PageResult&) const = default;
};

using Reader = bool (*)(const Text&, Text&, CommentList&, long);

PageResult readWith(Reader reader, const Text& body, long minimum = 0) {
    PageResult result{false, {}, "keep"};
    result.hadRecords = reader(body, result.cursor, result.comments, minimum);
    return result;
}

void PrintTo(const PageResult& r, std::ostream* os) {
    *os << (r.hadRecords ? "records, cursor " : "no records, cursor ") << r.cursor << ", "
        << ::testing::PrintToString(r.comments);
}

} // namespace

TEST(ParseCommentPage, TwentyRecordsAdvanceTheCursorInBothShapes) {
    std::vector<PageComment> twenty;
    for (int i = 1; i <= 20; ++i) {
        twenty.push_back({std::to_string(700 + i),
                          i % 4 ? "\\u8bc4\\u8bba\\u5185\\u5bb9\\u5f88\\u957f" : "ok",
                          "nick" + std::to_string(i), i == 3 ? "::" : "\\u5317\\u4eac:\\u5317\\u4eac:"});
    }
    std::vector<std::string> simple;
    for (const PageComment& c : twenty)
        simple.push_back(lilan::testing::simpleRecord(c));
    for (const std::string& body : {page(simple), lilan::testing::realPage(twenty)}) {
        RecordingPlatform platform;
        int events = 0;
        platform.onEvents = [&] { ++events; };
        Text cursor = "1";
        CommentList comments;
        EXPECT_TRUE(parseCommentPage(body, cursor, comments, 5));
        EXPECT_EQ(cursor, "720");
        EXPECT_EQ(comments.size(), 15u); // every fourth comment is too short
        EXPECT_EQ(comments[0], (CommentRecord{"nick1", gb("北京:北京:"), gb("评论内容很长"), "701"}));
        EXPECT_EQ(comments[2].region, gb("火星"));
        EXPECT_EQ(events, 20); // the window is served after every record, kept or not
    }
}

// Both readers keep a record the same way: an unplaced commenter ("::" exactly) comes from
// 火星, and a content shorter than the minimum (line breaks counting one) is left out.
TEST(KeepComment, NamesTheUnplacedRegionAndDropsShortContents) {
    const CommentRecord earlier{"n0", "r0", "kept before"};
    struct Case {
        CommentRecord record;
        long minimum;
        std::optional<CommentRecord> kept;
    } cases[] = {
        {{"a", "::", "hi"}, 0, CommentRecord{"a", gb("火星"), "hi"}},
        {{"b", ":: ", "hi"}, 0, CommentRecord{"b", ":: ", "hi"}},
        {{"c", gb("北京:北京:"), "hi"}, 0, CommentRecord{"c", gb("北京:北京:"), "hi"}},
        {{"d", "::", "ab"}, 3, std::nullopt},
        {{"e", "x", gb("中文字")}, 3, CommentRecord{"e", "x", gb("中文字")}},
        {{"f", "x", "a\r\nb"}, 3, CommentRecord{"f", "x", "a\r\nb"}},
        {{"g", "x", "a\r\nb"}, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        CommentList comments{earlier};
        keepComment(c.record, c.minimum, comments);
        CommentList expected{earlier};
        if (c.kept) expected.push_back(*c.kept);
        EXPECT_EQ(comments, expected) << c.record.content << " / " << c.minimum;
    }
}

// The pattern reader, the fallback for bodies that are not JSON, keeps its own behaviour.
TEST(PatternReader, EdgeCasesOfTheRecordPattern) {
    struct Case {
        std::string body;
        long minimum;
        bool expectedResult;
        std::vector<CommentRecord> expected;
        Text expectedCursor;
    } cases[] = {
        // A region of two colons and a blank is kept as it is.
        {page({record("1", "hello", "a", ":: ")}), 0, true, {{"a", ":: ", "hello", "1"}}, "1"},
        // An escaped double quote ends the content early, where the rest of the pattern fits.
        {page({record("2", "say \\\"hi\\\", friend", "b", "x")}), 0, true, {{"b", "x", "say ", "2"}}, "2"},
        // A line feed inside a comment loses that record; the next one is still found.
        {page({record("3", "two\\nlines", "c", "x"), record("4", "fine", "d", "y")}),
         0,
         true,
         {{"d", "y", "fine", "4"}},
         "4"},
        {page({record("5", "100%41 \\u2019yes\\u2019", "e", "x")}), 0, true, {{"e", "x", "100A 'yes'", "5"}}, "5"},
        // Lone surrogates, low or high, become one "?" each on their way through the pattern.
        {page({record("7", "a\\udc00b%udfffc\\ud83dd", "g", "x")}), 0, true, {{"g", "x", "a?b?c?d", "7"}}, "7"},
        // Nothing long enough: no record kept, yet the page had records.
        {page({record("6", "short", "f", "x")}), 100, true, {}, "6"},
        {"", 0, false, {}, "keep"},
        {page({}), 0, false, {}, "keep"},
    };
    for (const auto& c : cases) {
        Text cursor = "keep";
        CommentList comments;
        EXPECT_EQ(parseCommentPageByPattern(c.body, cursor, comments, c.minimum), c.expectedResult) << c.body;
        EXPECT_EQ(comments, c.expected) << c.body;
        EXPECT_EQ(cursor, c.expectedCursor) << c.body;
    }
}

// Pages of the shape the pattern reader was made for read the same by structure, except that
// a quote or a line break inside a comment is now kept instead of cutting or losing it.
TEST(ParseCommentPage, OldShapePagesReadAsByThePattern) {
    struct Case {
        std::string body;
        long minimum;
        std::optional<std::vector<CommentRecord>> kept; // set where the structure reads more
        Text keptCursor;
    } cases[] = {
        {page({record("1", "hello", "a", ":: ")}), 0, {}, {}},
        {page({record("1", "hello", "a", "::"), record("2", "world", "b", "x")}), 0, {}, {}},
        {page({record("5", "100%41 \\u2019yes\\u2019 it\\u0027s", "e", "x")}), 0, {}, {}},
        {page({record("7", "a\\udc00b%udfffc\\ud83dd", "g", "x")}), 0, {}, {}},
        {page({record("8", "\\ud83d\\ude00 \\u4e2d%u6587 \\\\u0041 \\x41\\101", "\\u7f51\\u53cb",
                      "\\u5317:")}),
         0,
         {},
         {}},
        {page({record("9", "tab\\tand\\/slash", "h", "")}), 0, {}, {}},
        {page({record("6", "short", "f", "x"), record("10", "long enough", "i", "y")}), 6, {}, {}},
        {page({record("11", "", "", "")}), 0, {}, {}},
        {page({}), 0, {}, {}},
        {page({record("2", "say \\\"hi\\\", friend", "b", "x")}), 0,
         std::vector<CommentRecord>{{"b", "x", "say \"hi\", friend", "2"}}, "2"},
        {page({record("3", "two\\nlines", "c", "x"), record("4", "fine", "d", "y")}), 0,
         std::vector<CommentRecord>{{"c", "x", "two\nlines", "3"}, {"d", "y", "fine", "4"}}, "4"},
        {page({record("3", "crlf\\r\\nend", "c", "x")}), 0,
         std::vector<CommentRecord>{{"c", "x", "crlf\r\nend", "3"}}, "3"},
    };
    for (const auto& c : cases) {
        const PageResult byPattern = readWith(parseCommentPageByPattern, c.body, c.minimum);
        const PageResult byStructure = readWith(parseCommentPage, c.body, c.minimum);
        if (!c.kept) {
            EXPECT_EQ(byStructure, byPattern) << c.body;
            continue;
        }
        EXPECT_NE(byPattern.comments, *c.kept) << c.body; // the fault that is mended
        EXPECT_EQ(byStructure.comments, *c.kept) << c.body;
        EXPECT_EQ(byStructure.cursor, c.keptCursor) << c.body;
    }
}

// A real page: nested objects, numbers closing "userinfo", a "targetinfo" after the list.
// The pattern reads it as one record; by its structure every comment comes out whole.
TEST(ParseCommentPage, RealShapeGivesEveryCommentWhole) {
    std::vector<PageComment> comments;
    for (int i = 1; i <= 20; ++i)
        comments.push_back({std::to_string(6300000000 + i), "\\u8bc4\\u8bba" + std::to_string(i),
                            "\\u7f51\\u53cb" + std::to_string(i), "\\u5e7f\\u4e1c:\\u6df1\\u5733:"});
    comments[4].content = "\\u4ed6\\u8bf4\\\"\\u597d\\\"}{ \\u5bf9"; // quote, then braces
    comments[5].content = "\\u7b2c\\u4e00\\u884c\\n\\u7b2c\\u4e8c\\u884c";
    comments[6].region = "::";
    const std::string body = lilan::testing::realPage(comments);

    const PageResult result = readWith(parseCommentPage, body);
    EXPECT_TRUE(result.hadRecords);
    EXPECT_EQ(result.cursor, "6300000020");
    ASSERT_EQ(result.comments.size(), 20u);
    EXPECT_EQ(result.comments[0], (CommentRecord{gb("网友1"), gb("广东:深圳:"), gb("评论1"), "6300000001"}));
    EXPECT_EQ(result.comments[4].content, gb("他说\"好\"}{ 对"));
    EXPECT_EQ(result.comments[5].content, gb("第一行\n第二行"));
    EXPECT_EQ(result.comments[6].region, gb("火星"));
    EXPECT_EQ(result.comments[19], (CommentRecord{gb("网友20"), gb("广东:深圳:"), gb("评论20"), "6300000020"}));

    // The pattern runs on from "fnd":0}} to the next quote before a brace (in a "certinfo",
    // another comment, the "targetinfo"), swallowing whole comments and moving the cursor
    // back: the next page would repeat comments of this one.
    const PageResult byPattern = readWith(parseCommentPageByPattern, body);
    EXPECT_LT(byPattern.comments.size(), 10u);
    EXPECT_NE(byPattern.cursor, "6300000020");
}

// Records are found by their keys wherever they stand; fields keep the decoding of the
// whole response.
TEST(ParseCommentPage, RecordsAreObjectsWithIdAndContent) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<CommentRecord> expected;
        Text expectedCursor;
    } cases[] = {
        {"any key order, nick and region nested",
         R"({"list":[{"content":"c","userinfo":{"region":"r","nick":"n"},"id":"5"}]})",
         {{"n", "r", "c", "5"}},
         "5"},
        {"a number as id, no nick or region", R"([{"id":12,"content":"c"}])", {{"", "", "c", "12"}}, "12"},
        {"own keys before nested ones",
         R"({"id":"1","userinfo":{"nick":"inner","region":"in"},"nick":"own","content":"c"})",
         {{"own", "in", "c", "1"}},
         "1"},
        {"nested at any depth, first in document order",
         R"({"id":"1","content":"c","a":{"b":[{"x":{"nick":"deep"}},{"nick":"later","region":"rr"}]}})",
         {{"deep", "rr", "c", "1"}},
         "1"},
        {"a record is not searched further",
         R"({"id":"1","content":"outer","replies":[{"id":"2","content":"inner","nick":"q"}]})",
         {{"q", "", "outer", "1"}},
         "1"},
        {"records in document order wherever they stand",
         R"({"a":{"id":"1","content":"x"},"b":[[{"id":"2","content":"y"}]],"c":{"id":"3"}})",
         {{"", "", "x", "1"}, {"", "", "y", "2"}},
         "2"},
        {"blanks and line breaks between tokens",
         "{ \"id\" : \"3\" ,\r\n \"content\" : \"c\"\n}\r\n",
         {{"", "", "c", "3"}},
         "3"},
        {"the first of two keys counts",
         R"({"id":"4","content":"a","content":"b","id":"5"})",
         {{"", "", "a", "4"}},
         "4"},
        {"escapes decoded from the raw field, never twice",
         R"({"id":"6","content":"\u0025\u0034\u0031 %41 \u2019 \/ \\u0042","nick":"\u0041"})",
         {{"A", "", "%41 A ' / B", "6"}},
         "6"},
        {"an escaped id", R"({"id":"\u0037","content":"c"})", {{"", "", "c", "7"}}, "7"},
        // Local text that is not ASCII: a trail byte "\" (乗 is 81 5C) does not escape the quote.
        {"local text beyond ASCII",
         gb("{\"id\":\"8\",\"content\":\"乗\",\"nick\":\"中\\n文\"}"),
         {{gb("中\n文"), "", gb("乗"), "8"}},
         "8"},
    };
    for (const auto& c : cases) {
        const std::optional<JsonCommentPage> json = readJsonCommentPage(c.body);
        ASSERT_TRUE(json.has_value()) << c.what;
        EXPECT_EQ(json->records, c.expected) << c.what;
        EXPECT_EQ(json->lastCommentId, c.expectedCursor) << c.what;
    }
}

// Bodies that are no JSON page of comments go to the pattern reader unchanged, so nothing it
// found is lost.
TEST(ParseCommentPage, FallsBackToThePatternReader) {
    const std::string good =
        page({record("1", "one", "a", "x"), record("2", "two", "b", "y"), record("3", "three", "c", "z")});
    const std::string real = lilan::testing::realPage({{"11", "one", "a", "x"}, {"12", "two", "b", "y"}});
    struct Case {
        const char* what;
        std::string body;
        size_t patternRecords;
    } cases[] = {
        {"a truncated page", good.substr(0, good.find("\"id\":\"3\"") + 20), 2},
        {"a truncated page of the real shape", real.substr(0, real.size() - 30), 1},
        {"an invalid byte", good.substr(0, good.find("one") + 1) + "\xFF" + good.substr(good.find("one") + 1),
         3},
        {"a trailing backslash", good + "\\", 0},
        {"an HTML error page holding records",
         "<html><body><pre>" + record("4", "in a page", "d", "w") + "</pre></body></html>", 1},
        {"a raw line feed inside a field", page({record("5", "raw\nfeed", "e", "v")}), 0},
        {"an id that is no number", page({record("x6", "c", "f", "u")}), 0},
        {"a negative id", R"([{"id":-6,"content":"c","nick":"n","region":"r"}])", 0},
        {"content that is no string", R"({"id":"7","content":null,"nick":"n","region":"r"})", 0},
        {"a nickname that is no string", R"({"id":"7","content":"c","nick":7,"region":"r"})", 0},
        {"a broken literal", R"({"id":"7","up":tru,"content":"c","nick":"n","region":"r","x":""})", 1},
        {"something after the page", good + good, 6},
        {"no records, but records inside a string",
         "{\"html\":\"{\\\"id\\\":\\\"8\\\",\\\"content\\\":\\\"c\\\",\\\"nick\\\":\\\"n\\\",\\\"region\\\":"
         "\\\"r\\\"}\"}",
         1},
        {"a scalar", "\"text\"", 0},
        {"a body larger than any comment page", good + std::string(4 << 20, ' '), 3},
        {"nesting deeper than any page",
         std::string(300, '[') + record("9", "c", "n", "r") + std::string(300, ']'), 1},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(readJsonCommentPage(c.body).has_value()) << c.what;
        const PageResult byPattern = readWith(parseCommentPageByPattern, c.body);
        EXPECT_EQ(byPattern.comments.size(), c.patternRecords) << c.what;
        EXPECT_EQ(readWith(parseCommentPage, c.body), byPattern) << c.what;
    }
}

// Escapes that meet the percent decoding: the result must be what decoding the literal
// first and unescaping afterwards gives.
TEST(UnescapeResponse, LiteralEscapesAndPercentSequencesInteract) {
    struct Case {
        Text body;
        Text expected;
    } cases[] = {
        {"%4\\u0031", "%41"},                          // the decoded "1" does not form a new %41
        {"%\\u0041", "%A"},                            // "\\u" reads as "%u": the first "%" stays
        {"\\x25\\x34\\x31", "A"},                      // escapes that spell %41 are unescaped
        {"%\\x34\\x31", "A"},     {"%u00\\x341", "A"}, // %u0041 with one digit escaped
        {"%\r\n41", "%\r\n41"},                        // a line break is no hex digit
        {"%%41", "%A"},           {"\\%u4e2d", gb("中")}, {"%u4e2", "%u4e2"}, {"\\u4e2", "%u4e2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unescapeResponse(c.body), c.expected) << c.body;
}
