#include "web/web_client.h"

#include <algorithm>
#include <cstdlib>
#include <curl/curl.h>
#include <thread>
#include <vector>

#include "app/platform.h"
#include "text/encoding.h"
#include "web/charset.h"
#include "web/curl_setup.h"

namespace lilan {
namespace {

// The four phase timeouts of a request, in milliseconds; 0 means no limit. They start at
// the values a desktop request object uses until it is told otherwise.
struct PhaseTimeouts {
    long long resolve = 0;
    long long connect = 60000;
    long long send = 30000;
    long long receive = 30000;
    bool setByCaller = false;
};

struct Response {
    std::string body;
    web::HeaderBlock headers;
    Text contentType;
};

// The address as the request opens it: "http://" is put in front of an address without a
// scheme. An address naming any scheme other than http or https is refused.
// A blank inside an address is sent escaped, as browsers and the platform's request object
// do; libcurl would refuse the address instead.
Text escapeBlanks(const Text& url) {
    return replaceText(url, " ", "%20");
}

std::optional<Text> openAddress(const Text& url) {
    const Text lower = web::lowerAscii(url);
    if (lower.starts_with("http://") || lower.starts_with("https://")) return escapeBlanks(url);
    const auto colon = lower.find("://");
    if (colon != Text::npos && colon > 0) {
        const bool isScheme =
            std::all_of(lower.begin(), lower.begin() + static_cast<long>(colon), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
            });
        if (isScheme) return std::nullopt;
    }
    return "http://" + escapeBlanks(url);
}

Text environmentProxy() {
    const char* value = std::getenv("http_proxy");
    return value ? Text(value) : Text();
}

// The response text a desktop request object offers: the body read in the charset that the
// Content-Type names, or detected when it names none the conversion knows.
Text responseText(const Response& response) {
    const Text lowerType = web::lowerAscii(response.contentType);
    const auto at = lowerType.find("charset=");
    if (at != Text::npos) {
        Text name = response.contentType.substr(at + 8);
        name = name.substr(0, name.find_first_of("; "));
        if (!name.empty() && name.front() == '"') name = name.substr(1, name.find('"', 1) - 1);
        if (auto converted = convertStrict(response.body, name.c_str(), "GB18030")) {
            return converted->substr(0, converted->find('\0'));
        }
    }
    return decodeResponse(response.body, kCharsetDetect).text;
}

// The cookies of the response's Set-Cookie lines, each followed by "; ".
Text cookiesOf(const Text& headerLines) {
    Text joined;
    for (const Text& line : splitList(headerLines, "\r\n")) {
        if (line.starts_with("Set-Cookie:")) joined += line + "\r\n";
    }
    joined = replaceText(joined, "Set-Cookie: ", "");
    return replaceText(joined, "\r\n", "; ");
}

} // namespace

struct WebClient::Handle {
    CURL* curl = nullptr;
    // The easy handle runs on a multi handle of its own, so that a visit can be waited for
    // in steps, with the window's events handled in between, and abandoned at once. The
    // multi handle keeps the connection between visits.
    CURLM* multi = nullptr;
    // Settings that, like those of a desktop request object, stay until a visit changes them.
    std::optional<Text> proxy; // nullopt: the default, which honours http_proxy
    PhaseTimeouts timeouts;

    // The visit in flight.
    struct Visit {
        Response response;
        curl_slist* headers = nullptr;
        int charsetCode = 0;
        bool keepCookies = false;
        bool attached = false; // the easy handle is on the multi handle
        bool ended = true;
        bool cancellable = false;
        VisitOutcome outcome;
    } visit;

    Handle() {
        web::ensureCurl();
        curl = curl_easy_init();
        multi = curl_multi_init();
        if (!multi && curl) {
            curl_easy_cleanup(curl);
            curl = nullptr;
        }
    }
    ~Handle() {
        detach();
        if (multi) curl_multi_cleanup(multi);
        if (curl) curl_easy_cleanup(curl);
    }

    void detach() {
        if (visit.attached) curl_multi_remove_handle(multi, curl);
        visit.attached = false;
        curl_slist_free_all(visit.headers);
        visit.headers = nullptr;
    }

    // Collects the end of the transfer when libcurl reports it.
    void readMessages() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE || message->easy_handle != curl) continue;
            visit.outcome = web::outcomeOf(curl, message->data.result);
            if (message->data.result == CURLE_OK) {
                char* type = nullptr;
                if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
                    visit.response.contentType = type;
                }
            }
            visit.ended = true;
        }
    }

    void applyTimeouts(bool synchronous, std::chrono::milliseconds wait) {
        // Resolving and connecting are one phase to libcurl; the receive timeout, a wait
        // for the next bytes, is its low-speed limit (whole seconds, at least one).
        const long long connect = timeouts.resolve + timeouts.connect;
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(connect, 2000000000LL)));
        if (timeouts.receive > 0) {
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                             static_cast<long>(std::clamp((timeouts.receive + 999) / 1000, 1LL, 2000000LL)));
        }
        long long total = 0;
        if (!synchronous) {
            total = std::max<long long>(wait.count(), 1); // libcurl reads 0 as no limit at all
        } else if (timeouts.setByCaller) {
            // The phases together bound the whole request, so that a reply trickling in
            // byte by byte cannot hold the window thread for ever.
            total = timeouts.resolve + timeouts.connect + timeouts.send + timeouts.receive;
        }
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min(total, 2000000000LL)));
    }
};

WebClient::WebClient(std::chrono::milliseconds defaultWait)
    : handle_(std::make_unique<Handle>()), defaultWait_(defaultWait) {}

WebClient::~WebClient() = default;

Text WebClient::visit(const Text& address, const VisitOptions& options) {
    // The window's events are handled during a visit; a handler that asks for another visit
    // of the same client meanwhile is refused rather than allowed to tear this one down.
    if (busy()) return Text();
    begin(address, options);
    return complete();
}

bool WebClient::busy() const {
    return !handle_->visit.ended;
}

Text WebClient::complete() {
    while (!advance()) {
        // Short enough that a click is answered at once, long enough not to spin.
        waitForActivity(std::chrono::milliseconds(10));
        processEvents();
    }
    return finish();
}

void WebClient::begin(const Text& address, const VisitOptions& options) {
    Handle& h = *handle_;
    const bool post = !options.bodyText.empty() || !options.bodyBytes.empty();
    const Text url = trim(address);

    // Cookie: the caller's, else the kept one (the caller sees the copy).
    Text localCookie;
    Text& cookie = options.cookie ? *options.cookie : localCookie;
    if (cookie.empty() && !keptCookie_.empty()) cookie = keptCookie_;

    if (options.synchronous && options.timeout != -1) {
        const long long quarter =
            options.timeout >= 1 ? static_cast<long long>(options.timeout) * 250 : 10000;
        h.timeouts = {quarter, quarter, quarter, quarter, true};
    }
    if (options.proxy && *options.proxy != "-1") {
        Text p = *options.proxy == "IE" ? environmentProxy() : *options.proxy;
        processEvents();
        h.proxy = p.empty() ? std::nullopt : std::optional<Text>(p);
    }

    h.visit.response = Response{};
    h.visit.charsetCode = options.charsetCode;
    h.visit.keepCookies = options.keepCookies;
    h.visit.outcome = {0, FetchFailure::Refused};
    h.visit.ended = true;
    const auto opened = openAddress(url);
    CURL* curl = h.curl;
    if (!curl || !opened) return;

    // A reset keeps the connections, which the multi handle holds; everything a visit needs
    // is set anew.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, opened->c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, web::kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, web::collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &h.visit.response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, web::collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &h.visit.response.headers);
    if (h.proxy) curl_easy_setopt(curl, CURLOPT_PROXY, h.proxy->c_str());

    // The request carries exactly these headers besides Host (and, for a POST, the
    // length): libcurl's own Accept and Expect lines are switched off.
    curl_slist* headers = nullptr;
    const Text referer = options.referer.empty() ? url : options.referer;
    headers = curl_slist_append(headers, ("Referer: " + web::headerValue(referer)).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    const Text agent = options.userAgent.empty() ? Text(web::kWebClientUserAgent) : options.userAgent;
    headers = curl_slist_append(headers, ("User-Agent: " + web::headerValue(agent)).c_str());
    if (cookie == "-1") {
        headers = curl_slist_append(headers, "Cookie;"); // libcurl's way to send an empty header
    } else if (!cookie.empty()) {
        headers = curl_slist_append(headers, ("Cookie: " + web::headerValue(cookie)).c_str());
    }
    headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    h.visit.headers = headers;

    if (post) {
        const std::string& body = options.bodyBytes.empty() ? options.bodyText : options.bodyBytes;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.data());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    h.applyTimeouts(options.synchronous, options.timeout >= 1
                                             ? std::chrono::milliseconds(options.timeout * 1000LL)
                                             : defaultWait_);

    if (curl_multi_add_handle(h.multi, curl) != CURLM_OK) {
        h.detach();
        h.visit.outcome = {0, FetchFailure::Transport};
        return;
    }
    h.visit.attached = true;
    h.visit.ended = false;
    h.visit.outcome = {0, FetchFailure::None};
    // Only a cancellation asked for while this visit is in flight ends it: one that was
    // already standing when it began belongs to an earlier moment (a stop clicked during a
    // wait between pages still lets the next page be read).
    h.visit.cancellable = cancelled_ && !cancelled_();
    // The request goes out now, so that the caller's work overlaps with the answer.
    advance();
}

bool WebClient::advance() {
    Handle& h = *handle_;
    if (h.visit.ended) return true;
    int running = 0;
    if (curl_multi_perform(h.multi, &running) != CURLM_OK) {
        h.visit.outcome = {0, FetchFailure::Transport};
        h.visit.ended = true;
        return true;
    }
    h.readMessages();
    if (!h.visit.ended && h.visit.cancellable && cancelled_()) cancel();
    return h.visit.ended;
}

void WebClient::waitForActivity(std::chrono::milliseconds limit) {
    Handle& h = *handle_;
    if (h.visit.ended) return;
    curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(std::max<long long>(limit.count(), 0)), nullptr);
}

namespace {

// The sockets a multi handle waits on, as extra descriptors for another one's poll.
void addWaitedSockets(CURLM* multi, std::vector<curl_waitfd>& fds) {
    fd_set read, write, error;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&error);
    int highest = -1;
    if (curl_multi_fdset(multi, &read, &write, &error, &highest) != CURLM_OK) return;
    for (int fd = 0; fd <= highest; ++fd) {
        short events = 0;
        if (FD_ISSET(fd, &read)) events |= CURL_WAIT_POLLIN;
        if (FD_ISSET(fd, &write)) events |= CURL_WAIT_POLLOUT;
        if (FD_ISSET(fd, &error)) events |= CURL_WAIT_POLLPRI;
        if (events) fds.push_back({fd, events, 0});
    }
}

} // namespace

void WebClient::waitForActivity(std::span<WebClient* const> clients, std::chrono::milliseconds limit) {
    // One client's poll waits on the others' sockets too; their timers shorten the wait,
    // since only a call of their own would act on them.
    CURLM* host = nullptr;
    std::vector<curl_waitfd> others;
    long long wait = std::max<long long>(limit.count(), 0);
    for (WebClient* client : clients) {
        Handle& h = *client->handle_;
        if (h.visit.ended) continue;
        if (!host) {
            host = h.multi;
            continue;
        }
        long timer = -1;
        if (curl_multi_timeout(h.multi, &timer) == CURLM_OK && timer >= 0)
            wait = std::min<long long>(wait, timer);
        addWaitedSockets(h.multi, others);
    }
    if (!host) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        return;
    }
    curl_multi_poll(host, others.data(), static_cast<unsigned>(others.size()), static_cast<int>(wait),
                    nullptr);
}

void WebClient::cancel() {
    Handle& h = *handle_;
    if (h.visit.ended) return;
    // Taking the handle off mid-transfer closes its connection; the next visit opens anew.
    h.detach();
    h.visit.outcome = {0, FetchFailure::Cancelled};
    h.visit.ended = true;
}

void WebClient::drop() {
    Handle& h = *handle_;
    cancel();
    h.detach();
    h.visit.response = Response{};
}

Text WebClient::finish() {
    Handle& h = *handle_;
    cancel();
    h.detach();
    lastOutcome_ = h.visit.outcome;
    // A request that failed or did not finish in time has no response at all.
    if (lastOutcome_.failure != FetchFailure::None) h.visit.response = Response{};
    Response response = std::move(h.visit.response);
    h.visit.response = Response{};

    if (h.visit.keepCookies) keptCookie_ = cookiesOf(response.headers.lines);

    switch (h.visit.charsetCode) {
    case -2: return responseText(response);
    case -1: return response.body.substr(0, response.body.find('\0'));
    default: return decodeResponse(response.body, h.visit.charsetCode).text;
    }
}

} // namespace lilan
