// Properties of the comment-service decoding and of the comment page readers (by structure,
// and by the record pattern as the fallback) on arbitrary bodies.
#include "checks.h"
#include "support.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "core/comment_page.h"
#include "core/json_body.h"
#include "core/later_comment_pages.h"
#include "input_reader.h"
#include "comment_pages.h"
#include "core/response_decoder.h"
#include "text/encoding.h"
#include "text/regex.h"

namespace lilan::fuzzing {
namespace {

// "’" in local text: the decoder returns it as an apostrophe.
constexpr std::string_view kRightQuote = "\xA1\xAF";

bool contains(std::string_view text, std::string_view needle) {
    return findText(text, needle) > 0;
}

// Text that the decoder must hand back unchanged: nothing in it is an escape, a transport
// token or a line break.
bool isPlain(std::string_view text) {
    return isLocalText(text) && text.find_first_of("\\%'\r\n") == std::string_view::npos &&
           !contains(text, kRightQuote) && !contains(text, "{$}");
}

// The service's way of sending text: everything but letters, digits and spaces as \uXXXX
// escapes of its UTF-16 units.
std::string escapeAsService(std::string_view localText) {
    const std::u16string units = [&] {
        const std::string utf8 = *gb18030::toUtf8(localText, false);
        std::u16string out;
        for (size_t i = 0; i < utf8.size();) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
            for (int k = 1; k < length; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            i += static_cast<size_t>(length);
            if (cp >= 0x10000) {
                out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out += static_cast<char16_t>(cp);
            }
        }
        return out;
    }();
    std::string body;
    for (const char16_t u : units) {
        const bool bare =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ';
        if (bare) {
            body += static_cast<char>(u);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
            body += buf;
        }
    }
    return body;
}

std::string checkUnescape(std::string_view data) {
    const Text body(data);
    const Text decoded = unescapeResponse(body);
    if (!isLocalText(decoded)) return "unescapeResponse gave malformed text: " + shown(decoded);
    if (isPlain(body) && characters(decoded) != characters(body))
        return "plain text changed by unescapeResponse: " + shown(body) + " became " + shown(decoded);
    if (isLocalText(body) && !contains(body, kRightQuote) && !contains(body, "{$}")) {
        const Text sent = escapeAsService(body);
        const Text back = unescapeResponse(sent);
        if (characters(back) != characters(body))
            return "escaped text " + shown(sent) + " decoded to " + shown(back);
    }
    return {};
}

bool isDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A record the pattern found.
std::string checkRecord(const CommentRecord& record) {
    for (const Text* field : {&record.nickname, &record.region, &record.content}) {
        // "." never crosses a line feed, and each lazy group ends at the first double quote
        // after which the rest of the pattern can still match.
        if (field->find('\n') != Text::npos) return "record field holds a line feed: " + shown(*field);
        if (field->find('"') != Text::npos) return "record field holds a double quote: " + shown(*field);
    }
    return {};
}

// What the pattern reader makes of the page: the page decoded to local text, then matched.
// The reader itself hands its decoder's UTF-8 straight to the pattern engine instead.
CommentList plainPatternRecords(const Text& body) {
    RegexObject regex;
    regex.setPattern(commentRecordPattern());
    CommentList plain;
    const int matches = regex.execute(unescapeResponse(body));
    for (int i = 1; i <= matches; ++i) {
        const Text region = regex.subMatchText(i, 4);
        plain.push_back(
            {regex.subMatchText(i, 3), region == "::" ? local("火星") : region, regex.subMatchText(i, 2)});
    }
    return plain;
}

// A page read by the pattern: every record as the plain way finds it, and none carries
// what the pattern cannot.
std::string checkPatternPage(const Text& body, const CommentList& all) {
    for (const CommentRecord& record : all) {
        if (std::string failure = checkRecord(record); !failure.empty()) return failure;
    }
    const CommentList plain = plainPatternRecords(body);
    if (plain != all)
        return "the parse found " + std::to_string(all.size()) + " records, the plain way " +
               std::to_string(plain.size()) + (all.size() == plain.size() ? " with other fields" : "");
    return {};
}

// A page read by its structure: the parse gives its records, and the same texts written as
// the service writes them (every field escaped, in the real shape) read back unchanged.
std::string checkJsonPage(const JsonCommentPage& page, const Text& lastId, const CommentList& all) {
    CommentList expected = page.records;
    for (CommentRecord& record : expected)
        if (record.region == "::") record.region = local("火星");
    if (all != expected || lastId != page.lastCommentId)
        return "the parse differs from the page read as JSON (" + std::to_string(all.size()) + " against " +
               std::to_string(expected.size()) + " records)";
    std::vector<testing::PageComment> comments;
    for (size_t i = 0; i < page.records.size(); ++i) {
        const CommentRecord& r = page.records[i];
        for (const Text* field : {&r.nickname, &r.region, &r.content})
            if (!isLocalText(*field)) return "a decoded field is no local text: " + shown(*field);
        const std::string id = i + 1 == page.records.size() ? page.lastCommentId : std::to_string(i + 1);
        comments.push_back(
            {id, escapeAsService(r.content), escapeAsService(r.nickname), escapeAsService(r.region)});
    }
    const std::string written = testing::realPage(comments);
    const std::optional<JsonCommentPage> back = readJsonCommentPage(written);
    if (!back) return "a page written in the real shape was not read as JSON: " + shown(written);
    if (back->lastCommentId != page.lastCommentId)
        return "the written page's cursor is " + shown(back->lastCommentId);
    if (back->records.size() != page.records.size())
        return "the written page gave " + std::to_string(back->records.size()) + " records";
    for (size_t i = 0; i < page.records.size(); ++i) {
        const CommentRecord& a = page.records[i];
        const CommentRecord& b = back->records[i];
        if (characters(a.content) != characters(b.content) ||
            characters(a.nickname) != characters(b.nickname) || characters(a.region) != characters(b.region))
            return "record " + std::to_string(i + 1) + " written and read back became " + shown(b.content);
    }
    return {};
}

std::string checkParse(std::string_view data) {
    const Text body(data);
    const Text untouched = "untouched";
    Text lastId = untouched;
    CommentList all;
    const bool found = parseCommentPage(body, lastId, all, 0);
    if (found != !all.empty())
        return "minimum length 0 must keep every record, and only pages with records count";
    if (!found && lastId != untouched) return "a page without records moved the cursor to " + shown(lastId);
    if (found && !isDigits(lastId)) return "cursor is no comment id: " + shown(lastId);
    for (const CommentRecord& record : all)
        if (record.region == "::") return "region \"::\" was not replaced";

    // A body that is no JSON page of comments is the pattern reader's, exactly as before.
    const std::optional<JsonCommentPage> json = readJsonCommentPage(body);
    if (std::string failure = json ? checkJsonPage(*json, lastId, all) : checkPatternPage(body, all);
        !failure.empty())
        return failure;

    // A higher minimum keeps exactly the long enough records, in order, and moves the cursor
    // to the same id.
    const long minimum = 1 + static_cast<long>(data.size() % 8);
    Text filteredId = untouched;
    CommentList filtered;
    const bool filteredFound = parseCommentPage(body, filteredId, filtered, minimum);
    CommentList expected;
    for (const CommentRecord& record : all) {
        if (countCharacters(record.content, 1) >= minimum) expected.push_back(record);
    }
    if (filteredFound != found || filteredId != lastId || filtered != expected)
        return "minimum length " + std::to_string(minimum) + " kept " + std::to_string(filtered.size()) +
               " records, expected " + std::to_string(expected.size());
    return {};
}

// A v2 page of `records` as the service writes one: the users apart, a popular comment
// repeated and a reply beside the thread's own, which the reader must leave out.
std::string v2PageOf(const CommentList& records) {
    std::string list, users, hot, replies;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string id = std::to_string(100 + i), user = std::to_string(900 + i);
        const std::string record = "{\"content\":\"" + escapeAsService(records[i].content) + "\",\"userid\":\"" +
                                   user + "\",\"extend\":{\"at\":0},\"id\":\"" + id + "\"}";
        list += (i ? "," : "") + record;
        users += (i ? "," : "") + std::string("\"") + user + "\":{\"nick\":\"" + escapeAsService(records[i].nickname) +
                 "\",\"region\":\"" + escapeAsService(records[i].region) + "\"}";
        if (i == 0) hot = record, replies = "\"" + id + "\":[{\"content\":\"reply\",\"userid\":\"1\",\"id\":\"9\"}]";
    }
    return "{\"errCode\":0,\"data\":{\"last\":\"" + std::to_string(99 + records.size()) +
           "\",\"hasnext\":false,\"oriCommList\":[" + list + "],\"repCommList\":{" + replies + "},\"userList\":" +
           (users.empty() ? "[]" : "{" + users + "}") + ",\"hotCommList\":[" + hot + "]},\"info\":{\"time\":1}}";
}

} // namespace

std::string checkLaterCommentPages(std::string_view data) {
    // Arbitrary bodies: read or refused, never more than they could hold, and a JSONP
    // answer reads as the JSON inside it.
    const Text body(data);
    const std::optional<V2CommentPage> page = readV2CommentPage(body);
    if (page) {
        for (const CommentRecord& record : page->records) {
            if (!isLocalText(record.content) || !isLocalText(record.nickname) || !isLocalText(record.region))
                return "a v2 field is malformed text: " + shown(record.content);
        }
        const std::optional<V2CommentPage> wrapped = readV2CommentPage("cb(" + body + ");");
        if (json::opensContainer(body) && (!wrapped || wrapped->records != page->records))
            return "the JSONP answer of a v2 page reads otherwise: " + shown(body);
    }
    if (const std::optional<ArticleCommentPage> articles = readArticleCommentPage(body)) {
        for (const CommentRecord& record : articles->records) {
            if (record.id.empty()) return "an article record without its id";
            if (!isLocalText(record.content)) return "an article field is malformed text: " + shown(record.content);
        }
    }

    // Records cut from the input, sent as the service sends them, read back whole and alone.
    InputReader input(data);
    CommentList sent;
    while (!input.empty() && sent.size() < 4) {
        CommentRecord record{input.bytes(input.byte() % 16), input.bytes(input.byte() % 8),
                             input.bytes(input.byte() % 32)};
        if (!isPlain(record.content) || !isPlain(record.nickname) || !isPlain(record.region)) continue;
        record.id = std::to_string(100 + sent.size()); // the ids v2PageOf gives them
        sent.push_back(std::move(record));
    }
    const std::string v2 = v2PageOf(sent);
    const std::optional<V2CommentPage> back = readV2CommentPage(v2);
    if (!back) return "a v2 page was refused: " + shown(v2);
    if (back->records != sent) return "a v2 page read otherwise than sent: " + shown(v2);
    return {};
}

std::string checkCommentPage(std::string_view data) {
    if (std::string failure = checkUnescape(data); !failure.empty()) return failure;
    return checkParse(data);
}

} // namespace lilan::fuzzing
