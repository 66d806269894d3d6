// Trying a request again after a transient fault: a connection refused or reset, an empty or
// cut-off reply, a server error (5xx) or "too many requests" (429). A request that timed out
// has already waited its limit and is not tried again, nor is any other answer: a 404 stays
// a 404. Both clients, and everything that fetches through them, share this one policy.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "text/text.h"
#include "web/inet_client.h"
#include "web/web_client.h"

namespace lilan {

struct RetryPolicy {
    // The waits before the second, third, ... try: as many more tries as there are waits.
    std::vector<std::chrono::milliseconds> waits{std::chrono::seconds(1), std::chrono::seconds(3)};
    // While a wait runs the window keeps handling its events; once this flag turns true the
    // wait ends and no further try is made. Not owned; may be null.
    const bool* stop = nullptr;

    // A policy that never tries again.
    static RetryPolicy none() { return RetryPolicy{{}, nullptr}; }
};

// Whether a request that ended so is worth another try.
bool worthRetrying(const VisitOutcome& outcome);

// Calls `attempt`, which makes one try and says how it ended, once, and again after each
// wait of the policy while the last try is worth retrying. The outcome of the last try.
VisitOutcome retrying(const RetryPolicy& policy, const std::function<VisitOutcome()>& attempt);

// WebClient::visit of `address` with its defaults, tried by the policy; the last answer.
Text visitRetrying(WebClient& web, const Text& address, const RetryPolicy& policy);
// InetClient::fetchText of `address` with its defaults, tried by the policy; the last answer.
Text fetchTextRetrying(InetClient& inet, const Text& address, const RetryPolicy& policy);

} // namespace lilan
