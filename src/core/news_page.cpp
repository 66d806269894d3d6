#include "core/news_page.h"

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
                                    local("_腾讯网</title>"), "</title>"};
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

// The digits of a value starting at `at`, quoted or bare; "" when the value is anything else
// (an empty string, null, letters), so that the caller tries the next occurrence.
Text digitValue(const Text& page, size_t at) {
    const bool quoted = at < page.size() && page[at] == '"';
    const size_t begin = quoted ? at + 1 : at;
    size_t end = begin;
    while (end < page.size() && isAsciiDigit(page[end]))
        ++end;
    if (end == begin) return {};
    if (quoted && (end >= page.size() || page[end] != '"')) return {};
    if (!quoted && end < page.size() && continuesNumber(page[end])) return {};
    return page.substr(begin, end - begin);
}

} // namespace

Text threadIdFromPageData(const Text& page) {
    static const Text key = "\"comment_id\"";
    // findText steps over double-byte characters, so a match never starts inside one.
    for (long found = findText(page, key); found > 0; found = findText(page, key, found + 1)) {
        size_t at = skipBlanks(page, static_cast<size_t>(found - 1) + key.size());
        if (at >= page.size() || page[at] != ':') continue;
        if (Text id = digitValue(page, skipBlanks(page, at + 1)); !id.empty()) return id;
    }
    return {};
}

} // namespace lilan
