/*
 * Runs a request again while it ends in a transient fault, waiting between tries in short slices
 * during which the window keeps handling its events. retrying makes the first try, then for each
 * policy wait checks worthRetrying and waits with waitWithEvents before trying again. The two
 * wrappers report each try's outcome through their client's lastOutcome. The stop flag, checked
 * before each slice, ends both the waiting and the tries.
 */
#include "web/retry.h"

#include <thread>

#include "app/platform.h"

namespace lilan {
namespace {

// The last slice is cut to what remains of the wait.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

bool stopped(const RetryPolicy& policy) {
    return policy.stop && *policy.stop;
}

// Waits `length` in short slices, letting the window handle its events after each; false
// when a stop ended it early.
bool waitWithEvents(const RetryPolicy& policy, std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    for (;;) {
        if (stopped(policy)) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitSlice, end - now));
        processEvents();
    }
}

} // namespace

bool worthRetrying(const VisitOutcome& outcome) {
    if (outcome.failure == FetchFailure::Transport) return true;
    // Only a completed reply is judged by its status: 503 or 429 retry, 404 does not.
    if (outcome.failure != FetchFailure::None) return false;
    return outcome.status >= 500 || outcome.status == 429;
}

VisitOutcome retrying(const RetryPolicy& policy, const std::function<VisitOutcome()>& attempt) {
    VisitOutcome outcome = attempt();
    // With the default waits of 1 s and 3 s there are at most three tries.
    for (const auto wait : policy.waits) {
        if (!worthRetrying(outcome) || !waitWithEvents(policy, wait)) break;
        outcome = attempt();
    }
    return outcome;
}

Text visitRetrying(WebClient& web, const Text& address, const RetryPolicy& policy) {
    Text page;
    // Each try overwrites page, so the text of the last try is returned.
    retrying(policy, [&] {
        page = web.visit(address);
        return web.lastOutcome();
    });
    return page;
}

Text fetchTextRetrying(InetClient& inet, const Text& address, const RetryPolicy& policy) {
    Text page;
    retrying(policy, [&] {
        page = inet.fetchText(address);
        return inet.lastOutcome();
    });
    return page;
}

} // namespace lilan
