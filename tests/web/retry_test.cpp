// Trying again after transient faults: which endings are worth another try, the waits and
// the stop, and both clients against every fault kind of the fixture site.
#include "web/retry.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/memory_form.h"
#include "web_test_support.h"

namespace lilan {
namespace {

using namespace std::chrono_literals;
using testing::FaultKind;
using testing::FaultRule;
using testing::RecordingPlatform;
using testing::SiteTest;

// With waits of 20 ms and then 60 ms, retrying tries at most three times and sleeps about 80 ms in
// all. A null stop means nothing can end the waits early.
RetryPolicy quickPolicy(const bool* stop = nullptr) {
    return RetryPolicy{{20ms, 60ms}, stop};
}

TEST(RetryPolicy, TransportFaultsServerErrorsAndTooManyRequestsAreWorthAnotherTry) {
    struct Case {
        VisitOutcome outcome;
        bool worth;
    };
    // Only transport faults, 5xx statuses and 429 are worth another try. Status 0 with TimedOut or
    // Refused is final, and so are 2xx, 3xx and every other 4xx, 408 included.
    const Case cases[] = {
        {{0, FetchFailure::Transport}, true}, {{0, FetchFailure::TimedOut}, false},
        {{0, FetchFailure::Refused}, false},  {{200, FetchFailure::None}, false},
        {{500, FetchFailure::None}, true},    {{503, FetchFailure::None}, true},
        {{599, FetchFailure::None}, true},    {{429, FetchFailure::None}, true},
        {{404, FetchFailure::None}, false},   {{403, FetchFailure::None}, false},
        {{408, FetchFailure::None}, false},   {{302, FetchFailure::None}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(worthRetrying(c.outcome), c.worth)
            << c.outcome.status << " failure " << static_cast<int>(c.outcome.failure);
}

// The default policy is only checked for its waits. The tries themselves run with quickPolicy so
// the test stays quick.
TEST(RetryPolicy, TriesUpToTwiceMoreAfterTheDefaultWaitsOfOneAndThreeSeconds) {
    const RetryPolicy defaults;
    EXPECT_EQ(defaults.waits, (std::vector<std::chrono::milliseconds>{1s, 3s}));

    RecordingPlatform platform;
    int tries = 0;
    const auto [outcome, seconds] = testing::timed([&] {
        return retrying(quickPolicy(), [&] {
            ++tries;
            return VisitOutcome{503, FetchFailure::None};
        });
    });
    // Three tries: the first one, then one after each of the two waits. The 20 ms and 60 ms waits
    // add up to the 0.08 s lower bound on the time.
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(outcome.status, 503);
    EXPECT_GE(seconds, 0.08);
    // The window keeps handling its events through both waits.
    EXPECT_GE(platform.eventCalls, 4);

    // A try that succeeds ends the tries.
    tries = 0;
    retrying(quickPolicy(), [&] {
        // The first call makes tries 1, which is below 2, so it yields a Transport fault with
        // status 0 and is tried again. The second makes tries 2 and yields 200, which ends the
        // tries.
        return VisitOutcome{++tries < 2 ? 0L : 200L,
                            tries < 2 ? FetchFailure::Transport : FetchFailure::None};
    });
    EXPECT_EQ(tries, 2);
    // A policy without waits tries once.
    tries = 0;
    retrying(RetryPolicy::none(), [&] {
        ++tries;
        return VisitOutcome{0, FetchFailure::Transport};
    });
    EXPECT_EQ(tries, 1);
}

TEST(RetryPolicy, AStopEndsTheWaitAndTheTries) {
    RecordingPlatform platform;
    bool stop = false;
    // The first event handled during the first wait sets the stop flag. The 10 s wait then ends
    // early and no second try is made; ignoring the stop would take about 20 s.
    platform.onEvents = [&] { stop = true; };
    int tries = 0;
    const auto [outcome, seconds] = testing::timed([&] {
        return retrying(RetryPolicy{{10s, 10s}, &stop}, [&] {
            ++tries;
            return VisitOutcome{0, FetchFailure::Transport};
        });
    });
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(outcome.failure, FetchFailure::Transport);
    EXPECT_LT(seconds, 2.0);
}

// An empty subclass gives these tests their own suite name over the shared site fixture.
class RetryAgainstTheSite : public SiteTest {};

// Each fault kind against both clients: how many requests reached the site and what the
// caller got in the end.
TEST_F(RetryAgainstTheSite, EveryFaultKindWithBothClients) {
    struct Case {
        const char* name;
        FaultRule rule;
        int requests;
        const char* answer; // "page": the real page; "": nothing; otherwise text in the answer
    };
    // A rule that fires n times ends after n+1 requests. A count of -1 fires on every request, so
    // all three tries of quickPolicy fail. The slow rule waits 1500 ms, past the clients' 700 ms
    // wait, so it times out and is not tried again.
    const Case cases[] = {
        {"reset once", {FaultKind::Reset, 1}, 2, "page"},
        {"closed without answer twice", {FaultKind::Empty, 2}, 3, "page"},
        {"cut-off body once", {FaultKind::CutOff, 1}, 2, "page"},
        {"503 twice", {FaultKind::Status, 2, 503}, 3, "page"},
        {"500 once", {FaultKind::Status, 1, 500}, 2, "page"},
        {"429 once", {FaultKind::Status, 1, 429}, 2, "page"},
        {"404 is final", {FaultKind::Status, 1, 404}, 1, "404"},
        {"403 is final", {FaultKind::Status, 1, 403}, 1, "403"},
        {"reset always", {FaultKind::Reset, -1}, 3, ""},
        {"503 always: the last answer is used", {FaultKind::Status, -1, 503}, 3, "503"},
        {"timed out is final", {FaultKind::Slow, 1, 503, 1500}, 1, ""},
    };
    // Every case that recovers must return this whole page, not a part of it.
    const std::string page = "<html><title>the page</title>" + std::string(4000, 'p') + "</html>";
    for (const bool inet : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(inet ? "InetClient: " : "WebClient: ") + c.name);
            // Resetting clears the requests and rules of the previous case, so each count covers
            // one case only.
            site().reset();
            site().setPage("/flaky.htm", page);
            site().setFaulty("/flaky.htm", c.rule);
            RecordingPlatform platform;
            Text answer;
            if (inet) {
                // The 700 ms wait is shorter than the slow rule's 1500 ms delay, which is what
                // turns that case into a timeout.
                InetClient client(700ms);
                answer = fetchTextRetrying(client, address("/flaky.htm"), quickPolicy());
            } else {
                WebClient client(700ms);
                answer = visitRetrying(client, address("/flaky.htm"), quickPolicy());
            }
            // The site notes a slow request only once it has answered it.
            if (c.rule.kind == FaultKind::Slow) std::this_thread::sleep_for(1s);
            EXPECT_EQ(site().requests().size(), static_cast<size_t>(c.requests));
            const std::string expected = c.answer;
            if (expected == "page") {
                EXPECT_EQ(answer, page);
            } else if (expected.empty()) {
                EXPECT_EQ(answer, "");
            } else {
                EXPECT_NE(answer.find(expected), Text::npos) << answer;
            }
        }
    }
}

TEST_F(RetryAgainstTheSite, InetClientTellsHowItsFetchEnded) {
    site().setPage("/ok.htm", "fine");
    site().setPage("/gone.htm", "gone", "text/html", 404);
    site().setFaulty("/broken.htm", {FaultKind::Reset, -1});
    site().setFaulty("/late.htm", {FaultKind::Slow, -1, 503, 1500});
    struct Case {
        std::string address;
        long status;
        FetchFailure failure;
    };
    // A 404 that arrives is a status with no failure. A reset, or a port nobody listens on, gives
    // status 0 with a Transport failure. A slow answer past the wait gives TimedOut.
    const Case cases[] = {
        {address("/ok.htm"), 200, FetchFailure::None},
        {address("/gone.htm"), 404, FetchFailure::None},
        {address("/broken.htm"), 0, FetchFailure::Transport},
        {"http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/x.htm", 0, FetchFailure::Transport},
        {address("/late.htm"), 0, FetchFailure::TimedOut},
    };
    RecordingPlatform platform;
    InetClient client(700ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        client.fetchText(c.address);
        EXPECT_EQ(client.lastOutcome().status, c.status);
        EXPECT_EQ(client.lastOutcome().failure, c.failure);
    }
    // A PUT through InetClient ends with Refused, unlike every GET above.
    FetchRequest put;
    put.address = address("/ok.htm");
    put.method = "PUT";
    client.fetchText(put);
    EXPECT_EQ(client.lastOutcome().failure, FetchFailure::Refused);
}

// An address that cannot even be parsed is no transport fault: another try would fail the
// same way.
TEST_F(RetryAgainstTheSite, AnAddressThatCannotBeParsedIsNotTriedAgain) {
    RecordingPlatform platform;
    // The IPv6 bracket is never closed, so the address cannot be parsed.
    const Text address = "http://[::1/x.htm";
    WebClient web(700ms);
    web.visit(address);
    EXPECT_EQ(web.lastOutcome().failure, FetchFailure::Refused);
    InetClient inet(700ms);
    inet.fetchText(address);
    EXPECT_EQ(inet.lastOutcome().failure, FetchFailure::Refused);
    // Refused is not worth retrying, so the retrying wrappers make one try with such an address.
    EXPECT_FALSE(worthRetrying(web.lastOutcome()));
}

} // namespace
} // namespace lilan
