#include "core/comment_page.h"

#include <simdjson.h>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform.h"
#include "core/comment_filter.h"
#include "core/response_decoder.h"
#include "text/gb18030.h"
#include "web/hosts.h"

namespace lilan {

namespace {

namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

// Deeper pages are no comment pages; the record pattern reads them without recursion.
constexpr int kMaxDepth = 100;
// A parser keeps buffers of several times the largest page it has read, and a kept copy of
// the body stays as large as the largest body. Comment pages are a few dozen kilobytes, so
// one parser and one buffer per thread are kept for them; a larger body gets its own, which
// are freed with it.
constexpr size_t kKeptParserCapacity = 1 << 20;
// A parser needs about six bytes for every byte of the body. A comment page of twenty records
// is a few dozen kilobytes; a body beyond this is read by the record pattern, which needs no
// more than the body, so that memory stays bounded whatever a server sends.
constexpr size_t kLargestJsonBody = 4 << 20;

// One field of an object as it stands in the body: the bytes between the quotes of a string,
// or the digits of a number. The first occurrence of a key counts.
struct RawField {
    std::string_view text;
    bool present = false;
    bool readable = false; // a string (or, for an id, a string or a run of digits)

    void take(std::string_view raw, bool ok) {
        if (present) return;
        text = raw, present = true, readable = ok;
    }
    void take(const RawField& other) {
        if (!present && other.present) *this = other;
    }
};

struct RawRecord {
    RawField id, content, nick, region;
};

// The first nickname and region met inside an object, nested objects included, in document
// order: what a record around that object takes when it has none of its own.
struct NestedFields {
    RawField nick, region;

    void take(const NestedFields& inner) {
        nick.take(inner.nick);
        region.take(inner.region);
    }
};

// A token as simdjson indexes it runs on over the blanks after it.
std::string_view trimToken(std::string_view token) {
    while (!token.empty() && isAsciiWhitespace(token.back()))
        token.remove_suffix(1);
    return token;
}

// JSON's number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool isJsonNumber(std::string_view token) {
    size_t at = 0;
    const auto digits = [&] {
        const size_t from = at;
        while (at < token.size() && isAsciiDigit(token[at]))
            ++at;
        return at - from;
    };
    if (at < token.size() && token[at] == '-') ++at;
    if (at < token.size() && token[at] == '0') {
        ++at;
    } else if (digits() == 0) {
        return false;
    }
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (digits() == 0) return false;
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == token.size();
}

// Walks the tokens that simdjson's first stage indexed (strings are whole tokens there),
// checking the grammar of the whole document and collecting the records in document order.
// A body with a broken value anywhere counts as no JSON. String escapes are left to the
// decoder, which reads any escape as the script engine would.
//
// The tokens are read straight from simdjson's index of token offsets: a token runs from its
// offset to the next one, and the index ends with the length of the document (simdjson's own
// token lengths rest on that end mark too), where the padding holds zero bytes.
class RecordFinder {
public:
    RecordFinder(od::json_iterator& tokens, uint32_t length, std::vector<RawRecord>& records)
        : at_(tokens.position()), json_(reinterpret_cast<const char*>(tokens.peek(at_)) - *at_),
          length_(length), records_(records) {}

    bool document() {
        const char first = peekChar();
        if (first != '{' && first != '[') return false; // a lone scalar holds no record
        NestedFields ignored;
        return value(0, ignored) && *at_ == length_; // nothing may follow the root value
    }

private:
    // The next token, blanks after it trimmed; false at the end of the document.
    bool next(std::string_view& token) {
        if (*at_ == length_) return false;
        token = trimToken({json_ + at_[0], at_[1] - at_[0]});
        ++at_;
        return !token.empty();
    }

    // The first character of the next token; at the end, the zero byte of the padding (which
    // no expected token starts with, so nothing steps past the end).
    char peekChar() const { return json_[*at_]; }

    // The key at the next token, without its quotes. Keys are most of the tokens, so this
    // skips the general token path.
    bool key(std::string_view& out) {
        const uint32_t start = at_[0];
        if (json_[start] != '"') return false; // also at the end of the document
        uint32_t end = at_[1];
        ++at_;
        while (isAsciiWhitespace(json_[end - 1])) // stops at the opening quote at the latest
            --end;
        if (end - start < 2 || json_[end - 1] != '"') return false;
        out = {json_ + start + 1, end - start - 2};
        return true;
    }

    // Steps over a one-character token such as ":" or ",".
    bool skip(char c) {
        if (peekChar() != c) return false;
        ++at_;
        return true;
    }

    // The bytes between the quotes of a string token.
    static bool stringContents(std::string_view token, std::string_view& contents) {
        if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
        contents = token.substr(1, token.size() - 2);
        return true;
    }

    bool value(int depth, NestedFields& found) {
        switch (peekChar()) {
        case '{': ++at_; return object(depth + 1, found);
        case '[': ++at_; return array(depth + 1, found);
        default: return scalar();
        }
    }

    bool scalar() {
        switch (peekChar()) {
        // simdjson's first stage already matched every string's quotes (an unclosed string
        // fails it) and made anything after a closing quote a token of its own.
        case '"': ++at_; return true;
        case '\0':
        case '{':
        case '[': return false;
        default: break;
        }
        std::string_view token;
        next(token);
        switch (token.front()) {
        case 't': return token == "true";
        case 'f': return token == "false";
        case 'n': return token == "null";
        default: return isJsonNumber(token);
        }
    }

    bool array(int depth, NestedFields& found) {
        if (depth > kMaxDepth) return false;
        if (skip(']')) return true;
        do {
            if (!value(depth, found)) return false;
        } while (skip(','));
        return skip(']');
    }

    // The slot of a record key, or nullptr.
    static RawField* slotFor(std::string_view key, RawRecord& own) {
        if (key == "id") return &own.id;
        if (key == "content") return &own.content;
        if (key == "nick") return &own.nick;
        if (key == "region") return &own.region;
        return nullptr;
    }

    enum class Take { Taken, Other, Broken };

    // Takes the value of a record key when it is a string (or, for the id, a number);
    // another kind of value leaves the field unreadable and is walked by the caller.
    Take takeField(RawField& slot, bool isId) {
        const char first = peekChar();
        if (first != '"' && !(isId && (first == '-' || isAsciiDigit(first)))) {
            slot.take({}, false);
            return Take::Other;
        }
        std::string_view token;
        if (!next(token)) return Take::Broken;
        if (first == '"') {
            std::string_view contents;
            if (!stringContents(token, contents)) return Take::Broken;
            slot.take(contents, true);
        } else {
            if (!isJsonNumber(token)) return Take::Broken;
            slot.take(token, isAsciiDigits(token));
        }
        return Take::Taken;
    }

    bool object(int depth, NestedFields& found) {
        if (depth > kMaxDepth) return false;
        if (skip('}')) return true;
        const size_t recordsBefore = records_.size();
        RawRecord own;
        NestedFields nested; // from the objects inside this one only
        do {
            std::string_view name;
            if (!key(name) || !skip(':')) return false;
            RawField* slot = slotFor(name, own);
            const Take taken = slot && !slot->present ? takeField(*slot, slot == &own.id) : Take::Other;
            if (taken == Take::Broken) return false;
            if (taken == Take::Taken) {
                if (slot == &own.nick) found.nick.take(own.nick);
                if (slot == &own.region) found.region.take(own.region);
            } else if (const char first = peekChar(); first == '{' || first == '[') {
                NestedFields inner;
                if (!value(depth, inner)) return false;
                nested.take(inner);
                found.take(inner);
            } else if (!scalar()) {
                return false;
            }
        } while (skip(','));
        if (!skip('}')) return false;
        if (own.id.present && own.content.present) {
            // A record's inner objects are part of it, never records of their own.
            records_.resize(recordsBefore);
            own.nick.take(nested.nick);
            own.region.take(nested.region);
            records_.push_back(own);
        }
        return true;
    }

    const uint32_t* at_; // the offset of the next token
    const char* const json_;
    const uint32_t length_;
    std::vector<RawRecord>& records_;
};

// The records of `json` (which must be followed by simdjson's padding in its buffer).
bool findRecords(std::string_view json, size_t allocated, std::vector<RawRecord>& records) {
    thread_local od::parser kept;
    od::parser ownParser;
    od::parser& parser = json.size() <= kKeptParserCapacity ? kept : ownParser;
    od::json_iterator tokens;
    if (parser.iterate_raw(simdjson::padded_string_view(json.data(), json.size(), allocated)).get(tokens) !=
        SUCCESS)
        return false;
    return RecordFinder(tokens, static_cast<uint32_t>(json.size()), records).document();
}

// Decodes one raw field the way the whole response would be decoded. A UTF-8 field (from a
// body that was not ASCII) goes back to local text first.
bool decodeField(const RawField& field, bool utf8, Text& decoded) {
    if (!field.present) {
        decoded.clear();
        return true;
    }
    if (!field.readable) return false;
    // The decoder sizes its output for the worst case; decoding into one buffer and copying
    // the result spares most fields (nicknames, regions, ids) an allocation of their own.
    // A buffer grown by an unusually long field is not kept.
    constexpr size_t kKeptBuffer = 64 << 10;
    thread_local Text buffer;
    bool ok = false;
    if (!utf8) {
        ok = unescapeResponseInto(field.text, buffer);
    } else if (const std::optional<std::string> localText = gb18030::fromUtf8(field.text, false)) {
        ok = unescapeResponseInto(*localText, buffer);
    }
    if (ok) decoded.assign(buffer);
    if (buffer.capacity() > kKeptBuffer) Text().swap(buffer);
    return ok;
}

// Whether the body opens an object or an array: an HTML page, an empty body or a lone value
// holds no record, and is spared the JSON reader's copies.
bool opensContainer(const Text& body) {
    for (const char c : body) {
        if (!isAsciiWhitespace(c)) return c == '{' || c == '[';
    }
    return false;
}

} // namespace

Text commentPageAddress(const Text& threadId, const Text& lastCommentId) {
    return Text(CommentServiceBase) + "article/" + threadId + "/comment?commentid=" + lastCommentId +
           "&reqnum=20&source=1";
}

std::optional<JsonCommentPage> readJsonCommentPage(const Text& body) {
    if (body.size() > kLargestJsonBody || !opensContainer(body)) return std::nullopt;
    // JSON is UTF-8. The service writes ASCII, which is the same in local text; other local
    // text is read as UTF-8, since a trail byte of a double-byte character may be a backslash
    // or a bracket.
    const bool ascii = gb18030::asciiRun(body) == body.size();
    std::optional<std::string> utf8;
    if (!ascii && !(utf8 = gb18030::toUtf8(body, false))) return std::nullopt;
    const std::string_view json = ascii ? std::string_view(body) : std::string_view(*utf8);

    thread_local std::string keptBuffer;
    std::string ownBuffer;
    std::string& padded = json.size() <= kKeptParserCapacity ? keptBuffer : ownBuffer;
    padded.assign(json);
    padded.resize(json.size() + simdjson::SIMDJSON_PADDING, '\0');
    std::vector<RawRecord> raw;
    raw.reserve(32);
    if (!findRecords({padded.data(), json.size()}, padded.size(), raw) || raw.empty()) return std::nullopt;

    JsonCommentPage page;
    page.records.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        CommentRecord& record = page.records[i];
        if (!decodeField(raw[i].id, !ascii, page.lastCommentId) || !isAsciiDigits(page.lastCommentId) ||
            !decodeField(raw[i].content, !ascii, record.content) ||
            !decodeField(raw[i].nick, !ascii, record.nickname) ||
            !decodeField(raw[i].region, !ascii, record.region))
            return std::nullopt;
    }
    return page;
}

bool parseCommentPage(const Text& body, Text& lastCommentId, CommentList& comments, long minimumLength) {
    std::optional<JsonCommentPage> page = readJsonCommentPage(body);
    if (!page) return parseCommentPageByPattern(body, lastCommentId, comments, minimumLength);
    lastCommentId = std::move(page->lastCommentId); // paging goes on after the last record
    for (CommentRecord& record : page->records) {
        keepComment(std::move(record), minimumLength, comments);
        processEvents();
    }
    return true;
}

} // namespace lilan
