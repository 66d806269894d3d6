// One address of a run: its news page, then its comment pages one after the other.
#include <chrono>

#include "app/controls.h"
#include "app/platform.h"
#include "core/comment_page.h"
#include "core/news_page.h"
#include "core/run.h"

namespace lilan {
namespace {

// The paging cursor a comment page announces near its start ("last"), found without parsing
// the page; empty when it names none. Only a guess that lets the next request go out early:
// the parse decides the cursor.
Text announcedLastCommentId(const Text& body) {
    static const Text key = "\"last\":\"";
    const auto at = body.find(key);
    if (at == Text::npos) return Text();
    const auto from = at + key.size();
    const auto end = body.find('"', from);
    if (end == Text::npos || end == from || end - from > 32) return Text();
    const Text id = body.substr(from, end - from);
    return isAsciiDigits(id) ? id : Text();
}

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
    const Text page = co_await fetchRetrying(lane, newsPageAddress(line, bareId), false);
    const Text threadId = readNewsPage(page, line, bareId, report.title);
    state_.currentTitle = report.title;
    // A stop clicked while the news page was being fetched ended that fetch: the run ends
    // here, as it would after the page.
    if (lane.web->lastOutcome().failure == FetchFailure::Cancelled) {
        report.stopped = true;
        reportAddress(report);
        co_return false;
    }
    if (threadId.empty()) {
        // The page could not be read, or holds no thread id: either way nothing of it is
        // collected, and the user learns which line it was.
        report.failedVisit = lane.web->lastOutcome();
        report.failure = pageUnreadable(report.failedVisit) ? AddressFailure::NewsPageUnreadable
                                                            : AddressFailure::NoThreadId;
        reportAddress(report);
        co_return true;
    }

    CommentList comments;
    // The comments read before a page failed are still composed.
    if (!co_await readPages(lane, threadId, report, comments))
        report.failure = AddressFailure::CommentPageUnreadable;
    report.commentsRead = static_cast<long long>(comments.size());
    report.articlesMade = compose(comments, report.title);
    reportAddress(report);
    co_return !(state_.stopRequested || state_.previewOnly);
}

Task<bool> Run::readPages(Lane& lane, Text threadId, AddressReport& report, CommentList& comments) {
    Text lastCommentId;
    long long& pages = report.pagesRead;
    WebClient& web = *lane.web;
    Text requestedAhead; // the address of the next page when its request is already out
    bool readable = true;
    for (;;) {
        const long minimum = static_cast<long>(toInteger(form_.text(ctl::编辑框评论最少字数)));
        Text address = commentPageAddress(threadId, lastCommentId);
        const bool sentAhead = !requestedAhead.empty() && requestedAhead == address;
        const Text body = co_await fetchRetrying(lane, std::move(address), sentAhead);
        const VisitOutcome outcome = web.lastOutcome();
        requestedAhead.clear();
        // With no wait between pages, the next page is asked for while this one is parsed.
        if (!pageUnreadable(outcome) && mayFetchAhead(pages)) {
            const Text next = announcedLastCommentId(body);
            if (!next.empty()) {
                requestedAhead = commentPageAddress(threadId, next);
                web.begin(requestedAhead);
            }
        }
        if (!parseCommentPage(body, lastCommentId, comments, minimum)) {
            readable = !pageUnreadable(outcome);
            if (!readable) report.failedVisit = outcome;
            break;
        }
        ++pages;
        if (observer_) observer_->pageRead(report.position, pages, static_cast<long long>(comments.size()));
        const long long limit = toInteger(form_.text(ctl::编辑框页数));
        if (limit > 0 && pages >= limit) break;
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
    co_return readable;
}

Task<Text> Run::fetchRetrying(Lane& lane, Text address, bool sentAhead) {
    WebClient& web = *lane.web;
    Text body;
    for (std::size_t tries = 1;; ++tries) {
        if (!sentAhead) {
            web.drop(); // asked for ahead under a wrong guess: dropped unused
            web.begin(address);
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
