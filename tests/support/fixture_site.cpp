/*
 * Runs the fixture site server for tests and talks to its control interface over HTTP. The
 * constructor either asks a spawner named by LILAN_FIXTURE_SPAWNER to start a site and answer with
 * its port, or, on POSIX, forks python3 on the server script and reads "PORT <n>" from its stdout.
 * The setters build small JSON documents by hand and post them to /__fixture/<name>: paths and ids
 * go byte per character, and bodies go as base64. requests() reads the recorded traffic back
 * through a minimal JSON reader. stop() ends the site the same way it was started, and ScopedProxy
 * points the HTTP proxy variables at the site for its scope.
 */
#include "support/fixture_site.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/environment.h"
#include "text/encoding.h"

#ifndef LILAN_FIXTURE_SERVER
#error "LILAN_FIXTURE_SERVER must name tools/fixture-site/server.py"
#endif

namespace lilan::testing {

namespace {

// readPortLine gives up when the server has not printed a whole first line within this time.
constexpr auto kStartLimit = std::chrono::seconds(30);
// This is a limit on each whole control call, passed to CURLOPT_TIMEOUT.
constexpr long kControlTimeoutSeconds = 60;

// ---- base64 --------------------------------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the 6-bit value of an alphabet character, or -1 for anything else, including '='.
// base64Decode only accepts '=' where it counts padding.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// ---- JSON: just enough to talk to the control interface ------------------------------

// A JSON string. With `bytesAsCharacters`, bytes of 0x80 and above go out as \u00XX: the
// server reads such strings as one character per byte, which keeps raw paths (e.g. GBK
// bytes) intact. Otherwise the text is UTF-8 and goes out as it is, with only the characters
// JSON requires escaped.
std::string jsonString(const std::string& text, bool bytesAsCharacters) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (bytesAsCharacters && c >= 0x7f)) {
            out += "\\u00";
            // The high nibble comes first: for 0xc4, c >> 4 gives 'c' and c & 15 gives '4'.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string jsonBytes(const std::string& bytes) {
    return jsonString(bytes, true);
}
std::string jsonUtf8(const std::string& utf8) {
    return jsonString(utf8, false);
}

// A parsed JSON tree in which only the fields matching `kind` are filled. A Bool keeps "true" or
// "false" in `text`, and a Number keeps its spelling unparsed.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    std::string text; // string contents, or the number's spelling
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // Searches linearly and returns the first match, so a repeated key yields its first value.
    // Returns nullptr when the key is absent or the value is not an object.
    const JsonValue* member(const std::string& name) const {
        for (const auto& [key, value] : members)
            if (key == name) return &value;
        return nullptr;
    }
};

// Encodes a code point as UTF-8. Example: 0x4e2d falls in the three-byte branch and gives e4 b8
// ad.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// The control interface answers in ASCII and writes request bytes as \u0000..\u00ff, one
// character per byte; those come back as the bytes they were. Wider characters (which the
// server does not send for requests) become UTF-8.
class JsonReader {
public:
    // Keeps a reference, so the text must outlive the reader. In requests() the temporary answer
    // lives until the end of the full expression that calls document().
    explicit JsonReader(const std::string& text) : text_(text) {}

    // Parses exactly one value and then allows only whitespace after it.
    JsonValue document() {
        JsonValue value = parseValue();
        skipSpace();
        if (pos_ != text_.size()) fail("trailing characters");
        return value;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string("fixture site: bad JSON (") + what + ") at " +
                                 std::to_string(pos_));
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Any run of these characters counts as a number; their order is not checked.
    static bool isNumberChar(char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    }
    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_]))
            ++pos_;
    }
    // Skips whitespace first and consumes the character only when it matches.
    bool take(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail("unexpected character");
    }
    // Does not skip whitespace; parseValue has already done that before trying the words.
    bool takeWord(const char* word) {
        size_t n = std::strlen(word);
        if (text_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }

    // Chooses the kind from the first non-space character. Anything that is not an object, array,
    // string or literal must start a number.
    JsonValue parseValue() {
        skipSpace();
        if (pos_ >= text_.size()) fail("unexpected end");
        JsonValue value;
        char c = text_[pos_];
        if (c == '{') {
            value.kind = JsonValue::Object;
            ++pos_;
            // An empty object; the member loop below needs at least one key.
            if (take('}')) return value;
            do {
                // parseString does not skip whitespace itself, unlike take, so it is skipped here
                // before each key.
                skipSpace();
                std::string key = parseString();
                expect(':');
                value.members.emplace_back(std::move(key), parseValue());
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            value.kind = JsonValue::Array;
            ++pos_;
            if (take(']')) return value;
            do
                value.items.push_back(parseValue());
            while (take(','));
            expect(']');
        } else if (c == '"') {
            value.kind = JsonValue::String;
            value.text = parseString();
        } else if (takeWord("true")) {
            value.kind = JsonValue::Bool;
            value.text = "true";
        } else if (takeWord("false")) {
            value.kind = JsonValue::Bool;
            value.text = "false";
        } else if (takeWord("null")) {
            value.kind = JsonValue::Null;
        } else {
            // The fallback for numbers: it fails when no number character is present at all.
            size_t start = pos_;
            while (pos_ < text_.size() && isNumberChar(text_[pos_]))
                ++pos_;
            if (start == pos_) fail("unexpected character");
            value.kind = JsonValue::Number;
            value.text = text_.substr(start, pos_ - start);
        }
        return value;
    }

    // Reads exactly four hex digits and advances past them. Example: "00e9" gives 233.
    unsigned long hex4() {
        if (pos_ + 4 > text_.size()) fail("short \\u escape");
        unsigned long v = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hexValue(text_[pos_++]);
            if (d < 0) fail("bad \\u escape");
            v = v * 16 + static_cast<unsigned long>(d);
        }
        return v;
    }

    // Expects pos_ on the opening quote and leaves it just past the closing one.
    std::string parseString() {
        if (pos_ >= text_.size() || text_[pos_] != '"') fail("string expected");
        ++pos_;
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) fail("unterminated string");
            char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) fail("unterminated escape");
            char e = text_[pos_++];
            switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned long cp = hex4();
                if (cp >= 0xd800 && cp < 0xdc00 && text_.compare(pos_, 2, "\\u") == 0) {
                    pos_ += 2;
                    unsigned long low = hex4();
                    if (low < 0xdc00 || low > 0xdfff) fail("lone surrogate");
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }
                if (cp < 0x100)
                    out += static_cast<char>(cp);
                else
                    appendUtf8(out, cp);
                break;
            }
            // Any other escaped character is kept as itself.
            default: out += e; break; // \" \\ \/
            }
        }
    }

    const std::string& text_;
    size_t pos_ = 0;
};

// ---- HTTP for the control calls ------------------------------------------------------

void initCurlOnce() {
    // curl_global_init runs once per process, even when several threads make control calls at
    // once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl's write callback. Returning size * count tells curl that all data was taken; any other
// value aborts the transfer.
size_t collect(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

// These deleters let unique_ptr free the handle and the header list on every throw path in
// controlCall.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Returns the response body only on status 200. Transport errors and any other status throw, and
// the body is included in the message.
std::string controlCall(const std::string& url, const std::string& method, const std::string& json) {
    initCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw std::runtime_error("fixture site: curl_easy_init failed");
    std::string answer;
    // The header list is built for every call but attached only to POSTs.
    curl_slist* rawList = curl_slist_append(nullptr, "Content-Type: application/json");
    std::unique_ptr<curl_slist, SlistDeleter> headers(rawList);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The control calls go straight to the site even while a test routes traffic through it.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // ScopedProxy may point http_proxy at this very site. Emptying the proxy and exempting every
    // host keeps control calls from being routed through it.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // Without this, curl's timeout handling can use signals, which a multi-threaded test program
    // cannot take.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kControlTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    if (method == "POST") {
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        // POSTFIELDS does not copy the data. `json` is held by reference for the whole call, and
        // the explicit size lets an empty body be posted with length 0.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, json.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
    }
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) throw std::runtime_error("fixture site: " + url + ": " + curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        throw std::runtime_error("fixture site: " + url + " answered " + std::to_string(status) + ": " +
                                 answer);
    return answer;
}

// ---- the server process --------------------------------------------------------------

// Where a spawner started by the test script listens (tools/fixture-site/spawner.py), when
// the test program cannot start the site itself (under Wine there is no Linux python3 to run).
const char* spawnerAddress() {
    // A set but empty variable counts as no spawner.
    const char* address = std::getenv("LILAN_FIXTURE_SPAWNER");
    return address && *address ? address : nullptr;
}

// The whole answer must be a decimal port. "8123" gives 8123; "8123\n" gives -1 because `end`
// stops at the newline.
int portFromSpawner(const char* spawner) {
    const std::string answer = controlCall(std::string(spawner) + "/start", "POST", "");
    char* end = nullptr;
    const long port = std::strtol(answer.c_str(), &end, 10);
    return (port > 0 && port < 65536 && end && *end == '\0') ? static_cast<int>(port) : -1;
}

#ifndef _WIN32
// Reads the first line the server prints, "PORT <n>", within the start limit.
int readPortLine(int fd) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // The time left is recomputed on each pass, so partial reads cannot stretch the wait past
        // the start limit.
        if (left.count() <= 0) return -1;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        // A signal interrupting poll or read is retried, not taken as failure.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1; // the server ended before it said where it listens
        line.append(buffer, static_cast<size_t>(n));
    }
    // Only the first line counts; any bytes read after its newline are dropped.
    line.resize(line.find('\n'));
    // This is a prefix test: rfind from position 0 matches only at the start.
    if (line.rfind("PORT ", 0) != 0) return -1;
    char* end = nullptr;
    // "PORT 40123" gives 40123. "PORT 40123 x" gives -1 because strtol stops before the end.
    long port = std::strtol(line.c_str() + 5, &end, 10);
    return (port > 0 && port < 65536 && end && *end == '\0') ? static_cast<int>(port) : -1;
}

// Polls waitpid every 10 ms. Returns true once the child is collected, or when waitpid fails for
// another reason than EINTR (for example, if it was already collected). Returns false when the
// time runs out.
bool reaped(pid_t pid, std::chrono::milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

#endif

// Compares header names case-insensitively in ASCII. Casting to unsigned char keeps tolower
// defined for bytes of 0x80 and above.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Example: "Ma" is 0x4d6100 as 24 bits, which splits into 19, 22, 4, giving "TWE" and one '='.
std::string base64Encode(const std::string& bytes) {
    std::string out;
    // Reserves the exact output size: 5 bytes give (7 / 3) * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Handles whole three-byte groups; the one or two bytes left over are padded below.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Returns nullopt unless the length is a multiple of 4, every character is in the alphabet and
// padding appears only in the last group. Empty text decodes to an empty string.
std::optional<std::string> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        // pad is 2 for a final "==", 1 for a single final '=', and 0 otherwise. A lone '=' in the
        // third place then fails as an unknown character.
        int pad = (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=');
        if (pad > 0 && i + 4 != text.size()) return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4 - pad; ++k) {
            int d = base64Value(text[i + k]);
            if (d < 0) return std::nullopt;
            // Places the k-th character's 6 bits from the top of the 24-bit group. "TWE=" yields
            // 0x4d6100 and, with pad 1, the two bytes "Ma".
            v |= static_cast<unsigned>(d) << (18 - 6 * k);
        }
        out += static_cast<char>(v >> 16);
        if (pad < 2) out += static_cast<char>((v >> 8) & 255);
        if (pad < 1) out += static_cast<char>(v & 255);
    }
    return out;
}

// Returns the first matching header. An absent header gives an empty string, so hasHeader is
// needed to tell absent from empty.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    for (const auto& entry : headers)
        if (equalsIgnoringCase(entry.first, name)) return true;
    return false;
}

FixtureSite::FixtureSite() {
    if (const char* spawner = spawnerAddress()) {
        port_ = portFromSpawner(spawner);
        // When the spawner starts the site, pid_ stays unset, and stop() goes through the spawner
        // instead.
        if (port_ <= 0)
            throw std::runtime_error(std::string("fixture site: ") + spawner + " started no site");
        return;
    }
#ifdef _WIN32
    // On Windows a spawner is the only way to get a site.
    throw std::runtime_error(
        "fixture site: LILAN_FIXTURE_SPAWNER names no spawner (tools/fixture-site/spawner.py)");
#else
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the server after exec; dup2 below gives the child a
    // stdout without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("fixture site: pipe failed");
    // Everything the child needs is prepared before fork: after it, only exec-safe calls.
    const char* argv[] = {"python3", LILAN_FIXTURE_SERVER, "--port", "0", nullptr};
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("fixture site: fork failed");
    }
    if (pid == 0) {
        // The server must not outlive a test binary that crashes or is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, the child was already reparented and the death
        // signal would never come, so it exits.
        if (getppid() != parent) _exit(1);
        dup2(fds[1], STDOUT_FILENO);
        execvp("python3", const_cast<char* const*>(argv));
        // 127 when exec fails. The parent then reads end of file, and readPortLine returns -1.
        _exit(127);
    }
    // The parent closes its copy of the write end. Otherwise a child that exits without printing
    // would not produce end of file until the deadline.
    close(fds[1]);
    pid_ = pid;
    // pid_ is set first, so a failed start can still be cleaned up by stop().
    port_ = readPortLine(fds[0]);
    close(fds[0]);
    if (port_ <= 0) {
        // The destructor does not run when a constructor throws, so the child is stopped here.
        stop();
        throw std::runtime_error(std::string("fixture site: ") + LILAN_FIXTURE_SERVER + " did not start");
    }
#endif
}

FixtureSite::~FixtureSite() {
    stop();
}

void FixtureSite::stop() {
    // The path is chosen by the spawner variable as it is at stop time, and it is taken only while
    // a port is held.
    if (const char* spawner = spawnerAddress(); spawner && port_ > 0) {
        try {
            controlCall(std::string(spawner) + "/stop?port=" + std::to_string(port_), "POST", "");
        } catch (const std::exception&) {
            // The spawner stops every site it started when it ends.
        }
        // Clearing the port makes a second stop(), such as the destructor's, do nothing.
        port_ = 0;
        return;
    }
#ifndef _WIN32
    if (pid_ <= 0) return;
    // Sends SIGTERM first and allows 5 s, then SIGKILL with another 5 s.
    kill(pid_, SIGTERM);
    if (!reaped(pid_, std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        reaped(pid_, std::chrono::seconds(5));
    }
    // Clearing pid_ makes later calls return at once, so a failed start followed by destruction
    // never signals twice.
    pid_ = -1;
#endif
}

std::string FixtureSite::base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// The kind string is picked by the integer value of rule.kind, so the table's order must follow
// the enumerators'. The host is sent only when it is non-empty.
void FixtureSite::setFaulty(const std::string& path, const FaultRule& rule) {
    static const char* const kinds[] = {"reset", "empty", "truncate", "status", "slow"};
    std::string json = "{\"path\":" + jsonBytes(path) + ",\"kind\":\"" + kinds[static_cast<int>(rule.kind)] +
                       "\",\"failures\":" + std::to_string(rule.failures) +
                       ",\"code\":" + std::to_string(rule.status) + ",\"ms\":" + std::to_string(rule.delayMs);
    if (!rule.host.empty()) json += ",\"host\":" + jsonBytes(rule.host);
    control("POST", "flaky", json + "}");
}

std::string FixtureSite::control(const std::string& method, const std::string& name,
                                 const std::string& json) {
    return controlCall(base() + "/__fixture/" + name, method, json);
}

// The body goes as base64 so any bytes survive the JSON, while the path, content type and host go
// byte per character.
void FixtureSite::setPage(const std::string& path, const std::string& bodyBytes,
                          const std::string& contentType, int status, const std::string& host) {
    std::string json = "{\"path\":" + jsonBytes(path) + ",\"status\":" + std::to_string(status) +
                       ",\"headers\":[[\"Content-Type\"," + jsonBytes(contentType) + "]],\"body_base64\":\"" +
                       base64Encode(bodyBytes) + "\"";
    if (!host.empty()) json += ",\"host\":" + jsonBytes(host);
    control("POST", "page", json + "}");
}

// Ids are sent byte per character, while content, nick and region are sent as UTF-8 text.
void FixtureSite::setThread(const std::string& id, const std::vector<FixtureComment>& comments,
                            CommentShape shape) {
    std::string json = "{\"id\":" + jsonBytes(id) + ",\"shape\":\"" +
                       (shape == CommentShape::Real ? "real" : "simple") + "\",\"comments\":[";
    for (size_t i = 0; i < comments.size(); ++i) {
        const FixtureComment& c = comments[i];
        if (i) json += ',';
        json += "{\"id\":" + jsonBytes(c.id) + ",\"content\":" + jsonUtf8(c.content) +
                ",\"nick\":" + jsonUtf8(c.nick) + ",\"region\":" + jsonUtf8(c.region) + "}";
    }
    control("POST", "thread", json + "]}");
}

// Each raw body is base64-encoded, so pages with any bytes reach the server unchanged.
void FixtureSite::setRawThreadPages(const std::string& id, const std::vector<std::string>& rawBodies) {
    std::string json = "{\"id\":" + jsonBytes(id) + ",\"raw_base64\":[";
    for (size_t i = 0; i < rawBodies.size(); ++i) {
        if (i) json += ',';
        json += "\"" + base64Encode(rawBodies[i]) + "\"";
    }
    control("POST", "thread", json + "]}");
}

// Sends an empty list when neither flag is set. classic_error is "404" only for NotFound and
// "errcode" otherwise.
void FixtureSite::setDialects(const std::string& id, const ThreadDialects& dialects) {
    std::string list;
    if (dialects.classic) list += "\"classic\"";
    if (dialects.v2) list += std::string(list.empty() ? "" : ",") + "\"v2\"";
    control("POST", "thread",
            "{\"id\":" + jsonBytes(id) + ",\"dialects\":[" + list + "],\"classic_error\":\"" +
                (dialects.refusal == ClassicRefusal::NotFound ? "404" : "errcode") + "\"}");
}

void FixtureSite::linkArticle(const std::string& articleId, const std::string& thread) {
    control("POST", "thread",
            "{\"id\":" + jsonBytes(thread) + ",\"article_id\":" + jsonBytes(articleId) + "}");
}

// Members that are absent keep their defaults, and header entries without exactly two items are
// skipped. A body is optional, but one that is not valid base64 throws.
std::vector<RecordedRequest> FixtureSite::requests() {
    JsonValue list = JsonReader(control("GET", "requests", "")).document();
    std::vector<RecordedRequest> out;
    for (const JsonValue& item : list.items) {
        RecordedRequest request;
        if (const JsonValue* v = item.member("method")) request.method = v->text;
        if (const JsonValue* v = item.member("target")) request.target = v->text;
        if (const JsonValue* v = item.member("headers"))
            for (const JsonValue& pair : v->items)
                if (pair.items.size() == 2)
                    request.headers.emplace_back(pair.items[0].text, pair.items[1].text);
        if (const JsonValue* v = item.member("body_base64")) {
            std::optional<std::string> body = base64Decode(v->text);
            if (!body) throw std::runtime_error("fixture site: a recorded body is not base64");
            request.body = *body;
        }
        out.push_back(std::move(request));
    }
    return out;
}

void FixtureSite::reset() {
    control("POST", "reset", "{}");
}

// Saves all four variables first, so the destructor can restore or remove each one. It then clears
// no_proxy, so that no host bypasses the site.
ScopedProxy::ScopedProxy(const FixtureSite& site) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setVariable("http_proxy", site.base());
    setVariable("HTTP_PROXY", site.base());
    setVariable("no_proxy", std::nullopt);
    setVariable("NO_PROXY", std::nullopt);
}

// A variable that was not set before is removed again, because setVariable treats nullopt as
// removal.
ScopedProxy::~ScopedProxy() {
    for (const auto& [name, value] : saved_)
        setVariable(name, value);
}

// The whole page, markup included, is built in UTF-8 and passed through fromUtf8 at once, while
// its meta tag declares gb2312.
std::string newsPageBytes(const std::string& titleUtf8, const std::string& idLine) {
    return fromUtf8("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />"
                    "<title>" +
                    titleUtf8 + "_新闻_腾讯网</title></head><body><script>" + idLine +
                    "</script></body></html>");
}

} // namespace lilan::testing
