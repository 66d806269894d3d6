#include "web/web_client.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#endif

#include <atomic>
#include <thread>

#include "support/environment.h"
#include "support/memory_form.h"
#include "web_test_support.h"

namespace lilan {
namespace {

using namespace std::chrono_literals;
using testing::gb;
using testing::SiteTest;

const char* kContentType = "application/x-www-form-urlencoded";
const char* kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";

struct LeaveCase {
    const char* name;
    std::string address;
    VisitOptions options;
    std::optional<Text> cookie;
    const char* method;
    std::vector<std::string> headerNames;
    std::vector<std::pair<std::string, std::string>> values; // "@" stands for 127.0.0.1:PORT
    std::string body;
};

// Test lists show a case by its name, not by the raw bytes of the struct.
void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.name;
}

class WebClientTest : public SiteTest {
protected:
    // The address with "@" standing for the site's "127.0.0.1:PORT".
    static Text at(std::string address) {
        const auto mark = address.find('@');
        if (mark != std::string::npos) address.replace(mark, 1, hostAndPort());
        return address;
    }

    // Visits `c` with `client` and checks the request that left, the last one the site saw.
    static void expectLeavesAsDescribed(WebClient& client, const LeaveCase& c) {
        VisitOptions options = c.options;
        Text cookie = c.cookie.value_or(Text());
        if (c.cookie) options.cookie = &cookie;

        EXPECT_EQ(client.visit(at(c.address), options), "ok") << c.name;

        const auto requests = site().requests();
        ASSERT_FALSE(requests.empty()) << c.name;
        const auto& request = requests.back();
        EXPECT_EQ(request.method, c.method) << c.name;
        EXPECT_EQ(request.target, "/page") << c.name;
        EXPECT_EQ(headerNames(request), c.headerNames) << c.name;
        for (const auto& [name, value] : c.values)
            EXPECT_EQ(request.header(name), at(value)) << c.name << ": " << name;
        EXPECT_EQ(request.header("Content-Type"), kContentType) << c.name;
        EXPECT_EQ(request.header("User-Agent"), kAgent) << c.name;
        EXPECT_EQ(request.body, c.body) << c.name;
    }
};

class VisitRequest : public WebClientTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(VisitRequest, LeavesAsDescribed) {
    site().setPage("/page", "ok");
    WebClient client(10s);
    expectLeavesAsDescribed(client, GetParam());
    EXPECT_EQ(site().requests().size(), 1u);
}

const std::vector<std::string> kGetHeaders{"Host", "Referer", "Content-Type", "User-Agent"};
const std::vector<std::string> kPostHeaders{"Host", "Referer", "Content-Type", "User-Agent",
                                            "Content-Length"};
const std::vector<std::string> kCookieHeaders{"Host", "Referer", "Content-Type", "User-Agent", "Cookie"};

VisitOptions withBody(Text text, std::string bytes = {}) {
    VisitOptions o;
    o.bodyText = std::move(text);
    o.bodyBytes = std::move(bytes);
    return o;
}
VisitOptions withReferer(Text referer) {
    VisitOptions o;
    o.referer = std::move(referer);
    return o;
}

const LeaveCase kLeaveCases[] = {
    // Trimmed, opened with "http://" in front, while the Referer keeps the address as given.
    LeaveCase{
        "BlanksAndNoScheme", " \xA1\xA1@/page ", {}, {}, "GET", kGetHeaders, {{"Referer", "@/page"}}, ""},
    LeaveCase{
        "CapitalScheme", "HTTP://@/page", {}, {}, "GET", kGetHeaders, {{"Referer", "HTTP://@/page"}}, ""},
    LeaveCase{"BodyTextPosts",
              "http://@/page",
              withBody("a=1"),
              {},
              "POST",
              kPostHeaders,
              {{"Content-Length", "3"}},
              "a=1"},
    LeaveCase{"BytesBeatText",
              "http://@/page",
              withBody("a=1", std::string("b=\0\xFF", 4)),
              {},
              "POST",
              kPostHeaders,
              {{"Content-Length", "4"}},
              std::string("b=\0\xFF", 4)},
    LeaveCase{"RefererOption",
              "http://@/page",
              withReferer("http://news.qq.com/"),
              {},
              "GET",
              kGetHeaders,
              {{"Referer", "http://news.qq.com/"}},
              ""},
    LeaveCase{
        "EmptyCookieHeader", "http://@/page", {}, Text("-1"), "GET", kCookieHeaders, {{"Cookie", ""}}, ""},
    LeaveCase{"CookieGiven",
              "http://@/page",
              {},
              Text("a=1; b=2"),
              "GET",
              kCookieHeaders,
              {{"Cookie", "a=1; b=2"}},
              ""},
    // A line break in a value cannot start a header line of its own.
    LeaveCase{"NoHeaderInjection",
              "http://@/page",
              {},
              Text("a=1\r\nX-Evil: 1"),
              "GET",
              kCookieHeaders,
              {{"Cookie", "a=1X-Evil: 1"}},
              ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, VisitRequest, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One client keeps its handle from visit to visit: a POST, a cookie or a referer of one
// visit must not leak into the next, in either order.
TEST_F(WebClientTest, NothingOfAVisitCarriesOverToTheNext) {
    site().setPage("/page", "ok");
    WebClient client(10s);
    for (const LeaveCase& c : kLeaveCases)
        expectLeavesAsDescribed(client, c);
    for (auto c = std::rbegin(kLeaveCases); c != std::rend(kLeaveCases); ++c)
        expectLeavesAsDescribed(client, *c);
    EXPECT_EQ(site().requests().size(), 2 * std::size(kLeaveCases));
}

TEST_F(WebClientTest, KeepsCookiesAndSendsThemLater) {
    site().setPage("/page", "ok");
    WebClient client(10s);
    VisitOptions keep;
    keep.keepCookies = true;
    client.visit(address("/__fault/setcookie"), keep);
    const Text kept = "k=v; path=/; second=2; path=/; ";
    EXPECT_EQ(client.keptCookie(), kept);

    // An empty cookie argument receives the kept cookies, and they are sent.
    Text cookie;
    VisitOptions send;
    send.cookie = &cookie;
    client.visit(address("/page"), send);
    EXPECT_EQ(cookie, kept);
    // A cookie of the caller's own goes instead; a visit that keeps nothing leaves them.
    Text own = "own=1";
    send.cookie = &own;
    client.visit(address("/page"), send);
    // A visit that keeps cookies of a response without any empties them.
    client.visit(address("/page"), keep);
    EXPECT_EQ(client.keptCookie(), "");
    client.visit(address("/page"));

    const auto requests = site().requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_FALSE(requests[0].hasHeader("Cookie"));
    EXPECT_EQ(requests[1].header("Cookie"), kept);
    EXPECT_EQ(requests[2].header("Cookie"), "own=1");
    EXPECT_EQ(requests[3].header("Cookie"), kept);
    EXPECT_FALSE(requests[4].hasHeader("Cookie"));
}

struct BodyCase {
    const char* name;
    std::string body;
    std::string contentType;
    int status;
    int charsetCode;
    std::string expected; // local text
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class VisitBody : public WebClientTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(VisitBody, IsDecodedAsAsked) {
    const BodyCase& c = GetParam();
    site().setPage("/body", c.body, c.contentType, c.status);
    WebClient client(10s);
    VisitOptions options;
    options.charsetCode = c.charsetCode;
    EXPECT_EQ(client.visit(address("/body"), options), c.expected);
}

const std::string kGbkPage = "<html><head><meta charset=gb2312></head><body>\xD6\xD0\xCE\xC4</body></html>";
const std::string kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kGbk = "\xD6\xD0\xCE\xC4";

INSTANTIATE_TEST_SUITE_P(
    Cases, VisitBody,
    ::testing::Values(BodyCase{"GbkPageAsIs", kGbkPage, "text/html", 200, 0, kGbkPage},
                      BodyCase{"Utf8Converted", "{\"c\":\"" + kUtf8 + "\"}", "application/json", 200, 0,
                               "{\"c\":\"" + kGbk + "\"}"},
                      // The status is never looked at: an error page is a page.
                      BodyCase{"ErrorStatusBody", "gone " + kUtf8, "text/html", 503, 0, "gone " + kGbk},
                      BodyCase{"RawUpToZero", std::string("ab\0cd", 5) + kUtf8, "text/html", 200, -1, "ab"},
                      BodyCase{"RawUnconverted", kUtf8, "text/html", 200, -1, kUtf8},
                      BodyCase{"ResponseTextByContentType", "\xA4\xA4\xA4\xE5", "text/plain; charset=big5",
                               200, -2, kGbk},
                      BodyCase{"ResponseTextDetected", kUtf8, "text/plain", 200, -2, kGbk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebClientTest, FollowsRedirects) {
    site().setPage("/target", "arrived");
    WebClient client(10s);
    EXPECT_EQ(client.visit(address("/__fault/redirect?to=") + address("/target")), "arrived");
}

struct FailureCase {
    const char* name;
    std::string address; // "@" stands for 127.0.0.1:PORT, "#" for a port nobody listens on
    std::chrono::milliseconds defaultWait;
    bool synchronous;
    int timeout;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class VisitFailure : public WebClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VisitFailure, GivesEmptyTextWithinItsWait) {
    const FailureCase& c = GetParam();
    std::string where = at(c.address);
    if (const auto mark = where.find('#'); mark != std::string::npos) {
        where.replace(mark, 1, "127.0.0.1:" + std::to_string(testing::closedPort()));
    }
    WebClient client(c.defaultWait);
    VisitOptions options;
    options.synchronous = c.synchronous;
    options.timeout = c.timeout;
    const auto [text, seconds] = testing::timed([&] { return client.visit(where, options); });
    EXPECT_EQ(text, "");
    // The slow answer comes after 5 s: anything near that means the wait did not hold.
    EXPECT_LT(seconds, 4.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisitFailure,
    ::testing::Values(FailureCase{"Unreachable", "http://#/", 30s, false, 0},
                      FailureCase{"SlowPastDefaultWait", "http://@/__fault/slow?ms=5000", 1s, false, 0},
                      FailureCase{"SlowPastOwnWait", "http://@/__fault/slow?ms=5000", 30s, false, 1},
                      // Synchronous with 1 s: a quarter second per phase.
                      FailureCase{"SlowPastSyncTimeouts", "http://@/__fault/slow?ms=5000", 30s, true, 1},
                      FailureCase{"Reset", "http://@/__fault/reset", 30s, false, 0},
                      FailureCase{"Truncated", "http://@/__fault/truncated", 30s, false, 0},
                      FailureCase{"FileScheme", "file:///etc/hostname", 30s, false, 0},
                      FailureCase{"OtherScheme", "ftp://@/", 30s, false, 0},
                      FailureCase{"RedirectToFile", "http://@/__fault/redirect?to=file:///etc/hostname", 30s,
                                  false, 0},
                      FailureCase{"HttpsToPlainPort", "https://@/", 30s, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebClientTest, ProxyOptionStaysUntilChanged) {
    site().setPage("/page", "ok");
    WebClient client(10s);
    const Text news = "http://news.qq.com/a/20130829/000123.htm";
    VisitOptions viaSite;
    viaSite.proxy = site().base();
    EXPECT_GT(findText(client.visit(news, viaSite), gb("_新闻_腾讯网")), 0);
    // Not given and "-1" leave the proxy as it was.
    EXPECT_GT(findText(client.visit(news), gb("_新闻_腾讯网")), 0);
    VisitOptions untouched;
    untouched.proxy = "-1";
    EXPECT_GT(findText(client.visit(news, untouched), gb("_新闻_腾讯网")), 0);
    // The empty text restores the default: a direct request.
    VisitOptions reset;
    reset.proxy = "";
    EXPECT_EQ(client.visit(address("/page"), reset), "ok");

    const auto requests = site().requests();
    ASSERT_EQ(requests.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i].target, news);
    EXPECT_EQ(requests[3].target, "/page");
}

TEST_F(WebClientTest, EnvironmentProxyIsHonoured) {
    testing::ScopedProxy proxy(site());
    testing::RecordingPlatform platform;
    WebClient client(10s);
    const Text news = "http://news.qq.com/a/20130829/000123.htm";
    EXPECT_GT(findText(client.visit(news), gb("_新闻_腾讯网")), 0);
    // "IE" names the environment's proxy; setting a proxy lets the window handle its events
    // before the request goes out (and, like every visit, while it waits for the answer).
    VisitOptions ie;
    ie.proxy = "IE";
    int eventsBeforeRequest = -1;
    platform.onEvents = [&] {
        if (eventsBeforeRequest < 0) eventsBeforeRequest = static_cast<int>(site().requests().size());
    };
    platform.eventCalls = 0;
    EXPECT_GT(findText(client.visit(news, ie), gb("_新闻_腾讯网")), 0);
    EXPECT_GE(platform.eventCalls, 1);
    EXPECT_EQ(eventsBeforeRequest, 1);
    for (const auto& request : site().requests())
        EXPECT_EQ(request.target, news);
}

// A slow answer does not hold the window: its events are handled while the visit waits, and
// a cancellation asked for meanwhile ends the visit at once. The client serves the next
// visit as before.
TEST_F(WebClientTest, WaitingHandlesEventsAndEndsOnCancellation) {
    site().setPage("/page", "ok");
    testing::RecordingPlatform platform;
    WebClient client(30s);
    client.setCancellation([&] { return platform.eventCalls >= 3; });

    const auto [text, seconds] =
        testing::timed([&] { return client.visit(at("http://@/__fault/slow?ms=5000")); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(client.lastOutcome().failure, FetchFailure::Cancelled);
    EXPECT_EQ(client.lastOutcome().status, 0);
    EXPECT_EQ(platform.eventCalls, 3);
    EXPECT_LT(seconds, 4.0); // the slow page answers after 5 s

    client.setCancellation(nullptr);
    EXPECT_EQ(client.visit(at("http://@/page")), "ok");
    EXPECT_EQ(client.lastOutcome().failure, FetchFailure::None);
    EXPECT_EQ(client.lastOutcome().status, 200);
}

// The steps of a visit let one caller keep several clients' requests in flight at once: two
// slow answers, each 2 s away, arrive together rather than one after the other.
TEST_F(WebClientTest, SeveralClientsHaveTheirVisitsInFlightAtOnce) {
    WebClient first(30s), second(30s);
    const auto [texts, seconds] = testing::timed([&] {
        first.begin(at("http://@/__fault/slow?ms=2000"));
        second.begin(at("http://@/__fault/slow?ms=2000"));
        bool firstDone = false, secondDone = false;
        while (!(firstDone && secondDone)) {
            firstDone = first.advance();
            secondDone = second.advance();
            first.waitForActivity(5ms);
        }
        return std::make_pair(first.finish(), second.finish());
    });
    EXPECT_NE(findText(texts.first, "2000 ms"), -1);
    EXPECT_NE(findText(texts.second, "2000 ms"), -1);
    EXPECT_LT(seconds, 3.5); // one after the other would take 4 s
}

// One wait serves several clients: it ends when any of them has something, not only the
// first, so a driver of several visits is woken by the quick one while a slow one waits. A
// client that is not busy is passed over, and with none busy the wait is the limit.
TEST_F(WebClientTest, OneWaitWakesForAnyOfSeveralClients) {
    WebClient slow(30s), quick(30s), idle(30s);
    slow.begin(at("http://@/__fault/slow?ms=3000"));
    quick.begin(at("http://@/__fault/slow?ms=200"));
    WebClient* const clients[] = {&idle, &slow, &quick};
    int waits = 0;
    const auto [ended, seconds] = testing::timed([&] {
        // As a driver does, every busy client is moved on before each wait.
        while (!quick.advance()) {
            slow.advance();
            WebClient::waitForActivity(clients, 5s);
            ++waits;
        }
        return slow.advance();
    });
    EXPECT_FALSE(ended);
    EXPECT_NE(findText(quick.finish(), "200 ms"), -1);
    // A wait on the slow client alone sleeps until libcurl's next timer of the quick one
    // (about a second); a wait that returned at once would spin thousands of times.
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(waits, 50);
    slow.drop();

    const auto [none, idleSeconds] = testing::timed([&] {
        WebClient::waitForActivity(clients, 50ms);
        return 0;
    });
    EXPECT_GE(idleSeconds, 0.045);
}

// The few socket calls the connection counter makes, by their names on either system.
#ifdef _WIN32
using Socket = SOCKET;
using PollEntry = WSAPOLLFD;
constexpr Socket kNoSocket = INVALID_SOCKET;
int pollSockets(std::vector<PollEntry>& fds, int ms) {
    return ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
}
void closeSocket(Socket fd) {
    ::closesocket(fd);
}
#else
using Socket = int;
using PollEntry = pollfd;
constexpr Socket kNoSocket = -1;
int pollSockets(std::vector<PollEntry>& fds, int ms) {
    return ::poll(fds.data(), fds.size(), ms);
}
void closeSocket(Socket fd) {
    ::close(fd);
}
#endif

// A keep-alive server on loopback that answers "ok" to every request and counts the
// connections it accepted: the one thing the fixture site cannot tell.
class ConnectionCounter {
public:
    ConnectionCounter() {
#ifdef _WIN32
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        int length = sizeof(sockaddr_in);
#else
        socklen_t length = sizeof(sockaddr_in);
#endif
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        ::listen(listener_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~ConnectionCounter() {
        stop_ = true;
        thread_.join();
        closeSocket(listener_);
#ifdef _WIN32
        ::WSACleanup();
#endif
    }
    std::string address() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/page";
    }
    int accepted() const {
        return accepted_;
    }

private:
    void serve() {
        std::vector<PollEntry> fds{{listener_, POLLIN, 0}};
        std::vector<std::string> pending{""};
        while (!stop_) {
            if (pollSockets(fds, 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                fds.push_back({::accept(listener_, nullptr, nullptr), POLLIN, 0});
                pending.emplace_back();
                ++accepted_;
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)) || fds[i].fd == kNoSocket) continue;
                char buffer[4096];
                const auto got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    closeSocket(fds[i].fd);
                    fds[i].fd = kNoSocket;
                    continue;
                }
                pending[i].append(buffer, static_cast<size_t>(got));
                for (size_t end; (end = pending[i].find("\r\n\r\n")) != std::string::npos;) {
                    pending[i].erase(0, end + 4);
                    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                    [[maybe_unused]] const auto sent =
                        ::send(fds[i].fd, answer.data(), static_cast<int>(answer.size()), 0);
                }
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].fd != kNoSocket) closeSocket(fds[i].fd);
    }

    Socket listener_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Unsets the environment's proxy for its scope and restores it afterwards.
class NoProxy {
    testing::ScopedVariable lower_{"http_proxy", std::nullopt};
    testing::ScopedVariable upper_{"HTTP_PROXY", std::nullopt};
};

// Every visit goes over the one connection the client keeps open; only a visit cut short
// (which leaves its connection in an unknown state) makes the next one open another.
TEST(WebClientConnection, IsKeptAcrossVisits) {
    // Straight to the server, whatever proxy the environment names.
    NoProxy direct;
    ConnectionCounter server;
    WebClient client(30s);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(client.visit(server.address()), "ok");
    EXPECT_EQ(server.accepted(), 1);

    client.begin(server.address());
    client.drop();
    EXPECT_EQ(client.visit(server.address()), "ok");
    EXPECT_EQ(client.visit(server.address()), "ok");
    EXPECT_LE(server.accepted(), 2);
}

// A visit begun ahead and then not needed is dropped: the client is free again at once, and
// lastOutcome() still tells how the last visit whose result was taken ended.
TEST_F(WebClientTest, ADroppedVisitLeavesTheLastOutcome) {
    site().setPage("/page", "ok");
    WebClient client(30s);
    EXPECT_EQ(client.visit(at("http://@/page")), "ok");
    client.begin(at("http://@/__fault/slow?ms=5000"));
    EXPECT_TRUE(client.busy());
    client.drop();
    EXPECT_FALSE(client.busy());
    EXPECT_EQ(client.lastOutcome().failure, FetchFailure::None);
    EXPECT_EQ(client.lastOutcome().status, 200);
    EXPECT_EQ(client.visit(at("http://@/page")), "ok");
}

// A visit asked for while another of the same client waits (from a window event handled
// meanwhile) is refused and leaves the waiting one alone.
TEST_F(WebClientTest, AVisitDuringAVisitIsRefused) {
    site().setPage("/page", "ok");
    testing::RecordingPlatform platform;
    WebClient client(30s);
    Text nested = "not asked";
    platform.onEvents = [&] {
        if (nested == "not asked") nested = client.visit(at("http://@/page"));
    };
    EXPECT_NE(findText(client.visit(at("http://@/__fault/slow?ms=300")), "300 ms"), -1);
    EXPECT_EQ(nested, "");
    EXPECT_EQ(client.lastOutcome().failure, FetchFailure::None);
}

} // namespace
} // namespace lilan

namespace lilan {
namespace {

// A blank inside an address is sent escaped rather than refused.
TEST_F(WebClientTest, BlanksInsideAnAddressAreEscaped) {
    site().setPage("/a%20b.htm", "found");
    WebClient client(10s);
    EXPECT_EQ(client.visit(at("http://@/a b.htm")), "found");
    EXPECT_EQ(onlyRequest().target, "/a%20b.htm");
}

} // namespace
} // namespace lilan
