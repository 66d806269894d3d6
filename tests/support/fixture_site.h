// Starts the local fixture site (tools/fixture-site/server.py) for one test and shapes what
// it serves. The site answers as the news site, the comment service and the topic pages,
// directly and as an HTTP proxy for their real host names.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lilan::testing {

// One comment of a thread the test defines. All fields are UTF-8, as the service sends them.
struct FixtureComment {
    std::string id;
    std::string content;
    std::string nick;
    std::string region;
};

// How a faulty address fails, before it answers as it would otherwise (see setFaulty).
enum class FaultKind {
    Reset,  // the connection is reset, nothing answered
    Empty,  // the connection is closed without a byte of answer
    CutOff, // the real answer, its body cut off halfway below its announced length
    Status, // an error page with the rule's status (503 unless told)
    Slow,   // the real answer after the rule's delay
};

struct FaultRule {
    FaultRule(FaultKind kind, int failures = 1, int status = 503, int delayMs = 0, std::string host = {})
        : kind(kind), failures(failures), status(status), delayMs(delayMs), host(std::move(host)) {}

    FaultKind kind;
    int failures;     // the first this many requests of each address fail; negative: all
    int status;       // FaultKind::Status
    int delayMs;      // FaultKind::Slow
    std::string host; // empty: every site
};

// How the comment service writes a thread's pages. Simple: flat records ending in
// `"remark":""}}`. Real: the shape of real captures, with the service's key order, nested
// `extend`, `userinfo` (ending in `"fnd":0}}`) and sometimes `certinfo` objects, numbers among
// the values, and a `targetinfo` object and an `info` object after the list.
enum class CommentShape { Simple, Real };

// Which endpoints of the comment service answer for a thread: by default the classic one and
// comment/v2 (the site's README lists the thread ranges with other defaults). A refused classic
// endpoint answers `{"errCode":1,...}`, or 404 with an error page; a refused v2 answers errCode 1.
// With neither, only the service by article id is left.
enum class ClassicRefusal { ErrCode, NotFound };
struct ThreadDialects {
    bool classic = true;
    bool v2 = true;
    ClassicRefusal refusal = ClassicRefusal::ErrCode;
};

// A request the site received, bytes as they arrived.
struct RecordedRequest {
    std::string method;
    std::string target; // the request target: a path, or a whole address when sent to a proxy
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
    std::string body;

    // The value of the first header of that name (letter case ignored); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

class FixtureSite {
public:
    // Starts the server on a free loopback port; throws std::runtime_error when it cannot.
    // The server ends with the thread that started it (or at the latest with the process),
    // so a crashed test leaves no server behind: create the site on a thread that outlives it.
    FixtureSite();
    ~FixtureSite();
    FixtureSite(const FixtureSite&) = delete;
    FixtureSite& operator=(const FixtureSite&) = delete;

    int port() const { return port_; }
    std::string base() const; // "http://127.0.0.1:PORT"

    // Serves bodyBytes for path (with its query only when the path holds one). An empty host
    // serves it for every site; otherwise only for that host (e.g. "news.qq.com").
    void setPage(const std::string& path, const std::string& bodyBytes,
                 const std::string& contentType = "text/html", int status = 200,
                 const std::string& host = "");
    // Defines the comments of a thread; the service pages through them 20 at a time.
    void setThread(const std::string& id, const std::vector<FixtureComment>& comments,
                   CommentShape shape = CommentShape::Simple);
    // Serves these bodies verbatim, one per comment request of the thread, in order (a
    // request without cursor starts over); an empty page follows the last.
    void setRawThreadPages(const std::string& id, const std::vector<std::string>& rawBodies);
    // Chooses which endpoints answer for the thread; its comments stay as they are.
    void setDialects(const std::string& id, const ThreadDialects& dialects);
    // Makes the thread the article's (an id such as "20240101A00000100"): the article's news
    // pages name it, and the service by article id serves its comments.
    void linkArticle(const std::string& articleId, const std::string& thread);

    // Makes the addresses of `path` fail by `rule`. A path without a query covers every
    // query, and each address (path and query) counts its own requests; a path with a query
    // covers only that one.
    void setFaulty(const std::string& path, const FaultRule& rule);

    // Every request except the control calls, in arrival order.
    std::vector<RecordedRequest> requests();
    // Forgets installed pages and threads and the recorded requests.
    void reset();

private:
    std::string control(const std::string& method, const std::string& name, const std::string& json);
    void stop();

    pid_t pid_ = -1;
    int port_ = 0;
};

// Sends the process's HTTP traffic through the site for its scope: sets http_proxy and
// HTTP_PROXY, clears no_proxy and NO_PROXY, and restores all four afterwards.
class ScopedProxy {
public:
    explicit ScopedProxy(const FixtureSite& site);
    ~ScopedProxy();
    ScopedProxy(const ScopedProxy&) = delete;
    ScopedProxy& operator=(const ScopedProxy&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Helpers for the site's control interface, public so that they can be tested on their own.
std::string base64Encode(const std::string& bytes);
std::optional<std::string> base64Decode(const std::string& text);

// A news page as the site serves it, in GBK: the title (UTF-8 here) with the site's suffix,
// and in a script the line that names the comment thread, such as "cmt_id = 100;".
std::string newsPageBytes(const std::string& titleUtf8, const std::string& idLine);

} // namespace lilan::testing
