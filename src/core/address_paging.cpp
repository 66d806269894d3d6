// One address of a run: its news page, then its comment pages one after the other.
#include <chrono>

#include "app/controls.h"
#include "app/platform.h"
#include "core/comment_dialect.h"
#include "core/news_page.h"
#include "core/run.h"

namespace lilan {
namespace {

// A page whose request failed in transport or was answered with an error status could not be
// read; an empty page is the normal end of a thread.
bool pageUnreadable(const VisitOutcome& outcome) {
    // A fetch that a stop cancelled failed nothing: the run just ends.
    if (outcome.failure == FetchFailure::Cancelled) return false;
    return outcome.failure != FetchFailure::None || outcome.status >= 400;
}

} // namespace

Task<bool> Run::collectAddress(Lane& lane, AddressReport report) {
    const Text line = cleanAddressLine(report.line);
    showStatus(runTexts().initialising + line);
    processEvents();

    const bool bareId = digits_.replace(line).empty();
    const Text newsPage = newsPageAddress(line, bareId);
    const VisitOptions asAlways;
    const Text page = co_await fetchRetrying(lane, newsPage, false, asAlways);
    CommentSource source{readNewsPage(page, line, bareId, report.title), Text(), newsPage};
    state_.currentTitle = report.title;
    // A stop clicked while the news page was being fetched ended that fetch: the run ends
    // here, as it would after the page.
    if (lane.web->lastOutcome().failure == FetchFailure::Cancelled) {
        report.stopped = true;
        reportAddress(report);
        co_return false;
    }
    const bool pageRead = !pageUnreadable(lane.web->lastOutcome());
    // A page that names no thread may still name its article, which a later service answers by.
    if (pageRead && !bareId && source.threadId.empty()) source.articleId = articleIdOf(line, page);
    if (source.threadId.empty() && source.articleId.empty()) {
        // The page could not be read, or holds no thread id: either way nothing of it is
        // collected, and the user learns which line it was.
        report.failedVisit = lane.web->lastOutcome();
        report.failure = pageRead ? AddressFailure::NoThreadId : AddressFailure::NewsPageUnreadable;
        reportAddress(report);
        co_return true;
    }
    if (!bareId && source.articleId.empty()) source.articleId = articleIdOf(line, page);

    CommentList comments;
    // The comments read before a page failed are still composed.
    report.failure = co_await readComments(lane, source, report, comments);
    report.commentsRead = static_cast<long long>(comments.size());
    // The record knows a comment by its thread; one read by article id, by its article.
    const Text thread = source.threadId.empty() ? "article:" + source.articleId : source.threadId;
    report.articlesMade = compose(comments, report.title, thread);
    reportAddress(report);
    co_return !(state_.stopRequested || state_.previewOnly);
}

Task<AddressFailure> Run::readComments(Lane& lane, const CommentSource& source, AddressReport& report,
                                       CommentList& comments) {
    std::optional<VisitOutcome> firstRefusal;
    const Dialect preferred = preferredDialect_.value_or(Dialect::Classic);
    // Named rather than iterated as a temporary: the loop waits inside, and a temporary's
    // lifetime across a coroutine's suspensions is where compilers have erred.
    const std::vector<Dialect> order =
        dialectOrder(preferred, !source.threadId.empty(), !source.articleId.empty());
    for (const Dialect kind : order) {
        const std::unique_ptr<CommentDialect> dialect = makeDialect(kind);
        const ThreadEnd end = co_await readPages(lane, *dialect, source, report, comments);
        if (end == ThreadEnd::Refused) {
            if (!firstRefusal) firstRefusal = report.failedVisit;
            continue;
        }
        // The first dialect that answers is asked first for the rest of the run, whichever
        // address answered first when several are in flight.
        if (!preferredDialect_) preferredDialect_ = kind;
        co_return end == ThreadEnd::Unreadable ? AddressFailure::CommentPageUnreadable : AddressFailure::None;
    }
    if (firstRefusal) report.failedVisit = *firstRefusal;
    co_return AddressFailure::CommentServiceRefused;
}

Task<Run::ThreadEnd> Run::readPages(Lane& lane, CommentDialect& dialect, const CommentSource& source,
                                    AddressReport& report, CommentList& comments) {
    const Text& key = dialect.kind() == Dialect::ArticleId ? source.articleId : source.threadId;
    const VisitOptions options = dialect.requestOptions(source.newsPage);
    Text cursor;
    long long& pages = report.pagesRead;
    WebClient& web = *lane.web;
    Text requestedAhead; // the address of the next page when its request is already out
    ThreadEnd end = ThreadEnd::Answered;
    for (;;) {
        const long minimum = static_cast<long>(toInteger(form_.text(ctl::编辑框评论最少字数)));
        Text address = dialect.pageAddress(key, cursor);
        const bool sentAhead = !requestedAhead.empty() && requestedAhead == address;
        const Text body = co_await fetchRetrying(lane, std::move(address), sentAhead, options);
        const VisitOutcome outcome = web.lastOutcome();
        requestedAhead.clear();
        // With no wait between pages, the next page is asked for while this one is parsed.
        if (!pageUnreadable(outcome) && mayFetchAhead(pages)) {
            if (const Text next = dialect.announcedCursor(body); !next.empty()) {
                requestedAhead = dialect.pageAddress(key, next);
                web.begin(requestedAhead, options);
            }
        }
        const PageReading reading = dialect.readPage(body, cursor, comments, minimum);
        if (!reading.held) {
            // The service refusing a thread's first page lets the next dialect try it; a
            // transport fault or a stop ends the address as it always did.
            const bool answered = outcome.failure == FetchFailure::None && !stopped();
            if (pages == 0 && answered && (outcome.status >= 400 || reading.serviceError)) {
                end = ThreadEnd::Refused;
                report.failedVisit = outcome;
            } else if (pageUnreadable(outcome)) {
                end = ThreadEnd::Unreadable;
                report.failedVisit = outcome;
            }
            break;
        }
        ++pages;
        if (observer_) observer_->pageRead(report.position, pages, static_cast<long long>(comments.size()));
        const long long limit = toInteger(form_.text(ctl::编辑框页数));
        if (limit > 0 && pages >= limit) break;
        if (!reading.more) break;
        showStatus(runTexts().pageRead1 + integerToText(pages) + runTexts().pageRead2 + report.title);
        processEvents();
        if (state_.stopRequested || state_.previewOnly) break;
        const long long wait = toInteger(form_.text(ctl::编辑框等待));
        // A wait set meanwhile comes before the next request, as it always did.
        if (wait > 0 && web.busy()) {
            web.drop();
            requestedAhead.clear();
        }
        // The stop request does not cut this wait short: the next page is still read.
        co_await TimePassing{lane, std::chrono::milliseconds(wait)};
    }
    // A request sent ahead of a stop, a limit or the last page is dropped unused.
    web.drop();
    co_return end;
}

Task<Text> Run::fetchRetrying(Lane& lane, Text address, bool sentAhead, const VisitOptions& options) {
    WebClient& web = *lane.web;
    Text body;
    for (std::size_t tries = 1;; ++tries) {
        if (!sentAhead) {
            web.drop(); // asked for ahead under a wrong guess: dropped unused
            web.begin(address, options);
        }
        sentAhead = false;
        body = co_await PageArrival{lane};
        if (tries > retry_.waits.size() || !worthRetrying(web.lastOutcome()) || stopped()) break;
        co_await TimePassing{lane, retry_.waits[tries - 1], retry_.stop};
        if (stopped()) break;
    }
    co_return body;
}

bool Run::mayFetchAhead(long long pagesBefore) const {
    if (state_.previewOnly || state_.stopRequested) return false;
    if (toInteger(form_.text(ctl::编辑框等待)) > 0) return false;
    const long long limit = toInteger(form_.text(ctl::编辑框页数));
    return limit <= 0 || pagesBefore + 1 < limit;
}

} // namespace lilan
