// The request object of the collection run: one HTTP connection handle, reused by every visit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "text/text.h"

namespace lilan {

struct VisitOptions {
    Text bodyText;             // makes the request a POST when not empty
    int charsetCode = 0;       // -2 response text, -1 raw bytes, else decodeResponse's code
    int timeout = 0;           // seconds; see WebClient::visit
    std::optional<Text> proxy; // not given / "-1": untouched; "IE": the environment's proxy
    bool synchronous = false;
    std::string bodyBytes;    // preferred over bodyText
    Text referer;             // empty: the address itself
    Text userAgent;           // empty: the agent the program always named
    Text* cookie = nullptr;   // in/out; "-1" sends an empty Cookie header
    bool keepCookies = false; // keptCookie := this response's cookies
};

// How a visit ended, for callers that tell a failed request from a page without content.
enum class FetchFailure {
    None,      // a response arrived (any status)
    Transport, // refused, reset, nothing or a cut-off body received
    TimedOut,  // the wait ran out
    Refused,   // an address the client does not fetch (another scheme, one it cannot parse),
               // a body past the size cap, or no handle
    Cancelled, // the caller's cancellation ended the visit before its response was complete
};

struct VisitOutcome {
    long status = 0; // HTTP status of the final response; 0 when none arrived
    FetchFailure failure = FetchFailure::None;
};

class WebClient {
public:
    // `defaultWait` is the wait of an asynchronous visit that names none (40 s in the program).
    explicit WebClient(std::chrono::milliseconds defaultWait = std::chrono::seconds(40));
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    // The response body as local text; the empty text whenever the request fails. While it
    // waits for the response, the window handles its events, so a stop can be clicked.
    Text visit(const Text& address, const VisitOptions& options = {});

    // Asked while a visit waits: once it turns true, the visit ends at once as Cancelled,
    // with the empty text. A visit that begins while it is already true is not cancelled.
    // An empty function never cancels.
    void setCancellation(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

    // The steps of a visit, for a caller that overlaps its own work with the network or
    // keeps visits of several clients in flight: begin() sends the request; complete() waits
    // for it as visit() does and gives its result. Without waiting, advance() lets it
    // proceed and tells whether it has ended, waitForActivity() sleeps until the network has
    // something for it (at most `limit`), and finish() gives the result, cancelling a visit
    // that has not ended. begin() needs a client that is not busy(). advance() is also where
    // the cancellation ends a visit.
    void begin(const Text& address, const VisitOptions& options = {});
    Text complete();
    bool advance();
    void waitForActivity(std::chrono::milliseconds limit);
    // Sleeps until the network has something for any of `clients` that is busy, at most
    // `limit`; with none busy, sleeps `limit`.
    static void waitForActivity(std::span<WebClient* const> clients, std::chrono::milliseconds limit);
    Text finish();
    bool busy() const;
    // Ends the visit in flight as Cancelled; finish() then gives the empty text.
    void cancel();
    // Ends the visit in flight, if any, unused: lastOutcome() keeps describing the last
    // visit whose result was taken.
    void drop();

    const Text& keptCookie() const { return keptCookie_; }
    // The wait of an asynchronous visit that names none.
    std::chrono::milliseconds defaultWait() const { return defaultWait_; }
    // How the last visit ended.
    const VisitOutcome& lastOutcome() const { return lastOutcome_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::chrono::milliseconds defaultWait_;
    Text keptCookie_;
    VisitOutcome lastOutcome_;
    std::function<bool()> cancelled_;
};

} // namespace lilan
