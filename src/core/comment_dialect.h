// The dialects the comment service has spoken, behind one seam: where the page after a
// cursor is asked for, and what a page says.
//
// Classic (article/<thread>/comment) is the service the program was written for; v2
// (article/<thread>/comment/v2) answered from 2018 on; the article-id service
// (getQQNewsComment, by the article's id rather than the thread's) from 2023 on. A run asks
// the classic endpoint first and falls back in that order (core/address_paging.cpp).
#pragma once

#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compose/comment_record.h"
#include "text/text.h"
#include "web/web_client.h"

namespace lilan {

enum class Dialect { Classic, V2, ArticleId };

// What a reader made of one page.
struct PageReading {
    bool held = false;         // the page held comments (whether or not they were kept)
    bool more = false;         // a further page may hold more
    bool serviceError = false; // the service answered with an error rather than a page
};

class CommentDialect {
public:
    virtual ~CommentDialect() = default;
    virtual Dialect kind() const = 0;
    // The page after `cursor` ("" for the first) of the thread or article `key`.
    virtual Text pageAddress(const Text& key, const Text& cursor) const = 0;
    // How its pages are asked for; `newsPage` is the address of the article's page.
    virtual VisitOptions requestOptions(const Text& newsPage) const;
    // The cursor of the page after `body`, guessed without reading the page, so that the next
    // request may go out while this page is read; "" when it cannot be told.
    virtual Text announcedCursor(const Text& body) const;
    // Reads a page: appends its comments of at least `minimumLength` characters to
    // `comments` and advances `cursor`.
    virtual PageReading readPage(const Text& body, Text& cursor, CommentList& comments,
                                 long minimumLength) = 0;
};

// A reader of one thread in `dialect`; each thread gets its own (a reader may remember
// what it has seen).
std::unique_ptr<CommentDialect> makeDialect(Dialect dialect);

// The dialects to ask for a thread, in order: `preferred` first, then the others as the run
// falls back (classic, v2, article-id). Those that need a thread id are left out without
// one, the article-id service without an article id.
std::vector<Dialect> dialectOrder(Dialect preferred, bool hasThreadId, bool hasArticleId);

// The agent the article-id service is asked with: it answers browsers.
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

} // namespace lilan
