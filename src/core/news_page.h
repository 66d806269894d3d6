// Reading a news page: the address asked for, the page's title and the thread id it names.
#pragma once

#include "text/text.h"
#include "web/retry.h"
#include "web/web_client.h"

namespace lilan {

// The thread id of the page an address line names (the line itself for a bare id), and the
// page's title into `currentTitle`. Empty when no id was found. A transient fault of the
// request is tried again as `retry` says; web.lastOutcome() tells how the last try ended.
Text probeNewsPage(WebClient& web, const Text& line, bool bareThreadId, Text& currentTitle,
                   const RetryPolicy& retry = RetryPolicy::none());
// Its two halves, for a caller that fetches the page itself: the address it asks for, and
// what it reads from the page.
Text newsPageAddress(const Text& line, bool bareThreadId);
Text readNewsPage(const Text& page, const Text& line, bool bareThreadId, Text& currentTitle);

// Later news pages carry their thread id only in their inline page data. This is the value of
// the key "comment_id" as it stands in a page's inline data, such as
// `window.DATA = {..., "comment_id": "4144260314", ...}`: blanks may stand around the colon,
// the value may be a string or a number, and it must be digits. The first occurrence that
// holds such a value counts; "" when none does.
Text threadIdFromPageData(const Text& page);

// The article a news page belongs to, which the article-id service answers by: the string
// "article_id" of its inline data, else the id its address ends in (`.../rain/a/<id>`,
// `view.inews.qq.com/a/<id>`). "" when neither names one.
Text articleIdOf(const Text& line, const Text& page);

} // namespace lilan
