#include "core/comment_dialect.h"

#include <algorithm>
#include <utility>

#include "app/platform.h"
#include "core/comment_filter.h"
#include "core/comment_page.h"
#include "core/json_body.h"
#include "core/later_comment_pages.h"
#include "web/hosts.h"

namespace lilan {

namespace {

// The cursor a page announces near its start ("last"), found without parsing the page.
// Classic and v2 pages both name it so.
Text announcedLast(const Text& body) {
    static const Text key = "\"last\":\"";
    const auto at = body.find(key);
    if (at == Text::npos) return Text();
    const auto from = at + key.size();
    const auto end = body.find('"', from);
    if (end == Text::npos || end == from || end - from > 32) return Text();
    const Text id = body.substr(from, end - from);
    return isAsciiDigits(id) ? id : Text();
}

// What a reader gives for a body that is no page of its dialect: the service refused.
PageReading refusal() {
    PageReading reading;
    reading.serviceError = true;
    return reading;
}

// Each comment read goes through the same filter, the window handling its events between
// them as it always did.
void keepAll(CommentList& records, long minimumLength, CommentList& comments) {
    for (CommentRecord& record : records) {
        keepComment(std::move(record), minimumLength, comments);
        processEvents();
    }
}

// The dialect the program was written for: paging goes on while a page holds records.
class ClassicDialect final : public CommentDialect {
public:
    Dialect kind() const override { return Dialect::Classic; }

    Text pageAddress(const Text& thread, const Text& cursor) const override {
        return commentPageAddress(thread, cursor);
    }

    PageReading readPage(const Text& body, Text& cursor, CommentList& comments, long minimumLength) override {
        PageReading reading;
        reading.held = parseCommentPage(body, cursor, comments, minimumLength);
        reading.more = reading.held;
        // A thread that is merely empty is answered with an object and no records (errCode 0,
        // or no errCode in the service's older answers). A body that is no JSON at all (an
        // error page, nothing) or an errCode other than 0 is the service refusing the thread.
        reading.serviceError =
            !reading.held && (!json::opensContainer(body) || json::errorCode(body).value_or(0) != 0);
        return reading;
    }
};

class V2Dialect final : public CommentDialect {
public:
    Dialect kind() const override { return Dialect::V2; }

    Text pageAddress(const Text& thread, const Text& cursor) const override {
        return Text(CommentServiceBase) + "article/" + thread +
               "/comment/v2?orinum=20&oriorder=o&pageflag=1&cursor=" + (cursor.empty() ? Text("0") : cursor) +
               "&scorecursor=0&orirepnum=0&reporder=o&reppageflag=1&source=1";
    }

    PageReading readPage(const Text& body, Text& cursor, CommentList& comments, long minimumLength) override {
        PageReading reading;
        std::optional<V2CommentPage> page = readV2CommentPage(body);
        if (!page) return refusal();
        reading.held = !page->records.empty();
        // A cursor met before would page through the same comments again.
        const bool repeats = page->last.empty() || !cursorsSeen_.insert(page->last).second;
        reading.more = reading.held && page->hasNext && !repeats;
        if (!page->last.empty()) cursor = std::move(page->last);
        keepAll(page->records, minimumLength, comments);
        return reading;
    }

private:
    std::unordered_set<Text> cursorsSeen_;
};

// How this service pages is not documented: the last comment's id is passed back, and what a
// page brings that was seen before is not taken again.
class ArticleIdDialect final : public CommentDialect {
public:
    Dialect kind() const override { return Dialect::ArticleId; }

    Text pageAddress(const Text& article, const Text& cursor) const override {
        Text address = Text(ArticleCommentServiceBase) +
                       "getQQNewsComment?apptype=web&article_id=" + article + "&reqNum=20&transparam=";
        if (!cursor.empty()) address += "&reply_id=" + cursor;
        return address;
    }

    VisitOptions requestOptions(const Text& newsPage) const override {
        VisitOptions options;
        options.referer = newsPage;
        options.userAgent = Text(kBrowserUserAgent);
        return options;
    }

    Text announcedCursor(const Text&) const override { return Text(); }

    PageReading readPage(const Text& body, Text& cursor, CommentList& comments, long minimumLength) override {
        PageReading reading;
        std::optional<ArticleCommentPage> page = readArticleCommentPage(body);
        if (!page) return refusal();
        if (!page->records.empty()) cursor = page->records.back().id;
        CommentList fresh;
        for (CommentRecord& record : page->records) {
            if (idsSeen_.insert(record.id).second) fresh.push_back(std::move(record));
        }
        reading.held = !fresh.empty();
        reading.more = reading.held && page->more;
        keepAll(fresh, minimumLength, comments);
        return reading;
    }

private:
    std::unordered_set<Text> idsSeen_;
};

} // namespace

VisitOptions CommentDialect::requestOptions(const Text&) const {
    return {};
}

Text CommentDialect::announcedCursor(const Text& body) const {
    return announcedLast(body);
}

std::unique_ptr<CommentDialect> makeDialect(Dialect dialect) {
    switch (dialect) {
    case Dialect::V2: return std::make_unique<V2Dialect>();
    case Dialect::ArticleId: return std::make_unique<ArticleIdDialect>();
    case Dialect::Classic: break;
    }
    return std::make_unique<ClassicDialect>();
}

std::vector<Dialect> dialectOrder(Dialect preferred, bool hasThreadId, bool hasArticleId) {
    const auto usable = [&](Dialect d) { return d == Dialect::ArticleId ? hasArticleId : hasThreadId; };
    std::vector<Dialect> order;
    if (usable(preferred)) order.push_back(preferred);
    for (const Dialect d : {Dialect::Classic, Dialect::V2, Dialect::ArticleId}) {
        if (d != preferred && usable(d)) order.push_back(d);
    }
    return order;
}

} // namespace lilan
