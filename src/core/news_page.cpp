#include "core/news_page.h"

#include <algorithm>

#include "text/encoding.h"
#include "web/hosts.h"

namespace lilan {

Text probeNewsPage(WebClient& web, const Text& line, bool bareThreadId, Text& currentTitle,
                   const RetryPolicy& retry) {
    const Text page = visitRetrying(web, newsPageAddress(line, bareThreadId), retry);
    return readNewsPage(page, line, bareThreadId, currentTitle);
}

Text newsPageAddress(const Text& line, bool bareThreadId) {
    return bareThreadId ? CommentServiceBase + line : line;
}

Text readNewsPage(const Text& page, const Text& line, bool bareThreadId, Text& currentTitle) {
    static const Text suffixes[] = {local("_新闻_腾讯网</title>"), local("_评论_腾讯网</title>"),
                                    local("_腾讯网</title>"), local("_腾讯新闻</title>"), "</title>"};
    currentTitle.clear();
    for (const Text& end : suffixes) {
        currentTitle = textBetween(page, "<title>", end);
        if (!currentTitle.empty()) break;
    }
    if (bareThreadId) return line;
    Text id = trim(textBetween(page, "vid=\"", "\""));
    if (id.empty()) id = trim(textBetween(page, "cmt_id = ", ";"));
    if (id.empty()) id = threadIdFromPageData(page);
    return id;
}

namespace {

// A character that would make a bare run of digits part of a longer token (12.5, 12e3, 12ab).
bool continuesNumber(char c) {
    return isAsciiDigit(c) || c == '.' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

size_t skipBlanks(const Text& page, size_t at) {
    while (at < page.size() && isAsciiWhitespace(page[at]))
        ++at;
    return at;
}

// The characters of an article id: ASCII letters and digits.
bool isArticleIdChar(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value starting at `at`, quoted or bare, when it is a run of characters `accepted`
// (and, bare, not part of a longer token); "" when the value is anything else (an empty
// string, null, other characters), so that the caller tries the next occurrence.
template <typename Accepted> Text acceptedValue(const Text& page, size_t at, Accepted accepted) {
    const bool quoted = at < page.size() && page[at] == '"';
    const size_t begin = quoted ? at + 1 : at;
    size_t end = begin;
    while (end < page.size() && accepted(page[end]))
        ++end;
    if (end == begin) return {};
    if (quoted && (end >= page.size() || page[end] != '"')) return {};
    if (!quoted && end < page.size() && continuesNumber(page[end])) return {};
    return page.substr(begin, end - begin);
}

// The value of `key` (with its quotes) as it stands in a page's inline data: blanks may
// stand around the colon; the first occurrence whose value is accepted counts.
template <typename Accepted> Text pageDataValue(const Text& page, const Text& key, Accepted accepted) {
    // findText steps over double-byte characters, so a match never starts inside one.
    for (long found = findText(page, key); found > 0; found = findText(page, key, found + 1)) {
        size_t at = skipBlanks(page, static_cast<size_t>(found - 1) + key.size());
        if (at >= page.size() || page[at] != ':') continue;
        if (Text value = acceptedValue(page, skipBlanks(page, at + 1), accepted); !value.empty())
            return value;
    }
    return {};
}

// An article id as the site writes them: the date in eight digits, an upper-case letter
// (A for articles, V for videos) and letters or digits after it, e.g. 20200901A0ABCD00.
bool looksLikeArticleId(const Text& id) {
    if (id.size() < 10 || id.size() > 32) return false;
    for (size_t i = 0; i < 8; ++i)
        if (!isAsciiDigit(id[i])) return false;
    if (id[8] < 'A' || id[8] > 'Z') return false;
    return std::all_of(id.begin() + 9, id.end(), isArticleIdChar);
}

} // namespace

Text threadIdFromPageData(const Text& page) {
    return pageDataValue(page, "\"comment_id\"", isAsciiDigit);
}

Text articleIdOf(const Text& line, const Text& page) {
    if (Text id = pageDataValue(page, "\"article_id\"", isArticleIdChar); looksLikeArticleId(id)) return id;
    // The pages of 2020 on name their article at the end of their address: .../a/<article>.
    static const Text marker = "/a/";
    const size_t at = line.rfind(marker);
    if (at == Text::npos) return {};
    size_t end = at + marker.size();
    while (end < line.size() && isArticleIdChar(line[end]))
        ++end;
    Text id = line.substr(at + marker.size(), end - at - marker.size());
    return looksLikeArticleId(id) ? id : Text();
}

} // namespace lilan
