#include "core/comment_page.h"

#include <simdjson.h>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform.h"
#include "core/comment_filter.h"
#include "core/json_body.h"
#include "core/response_decoder.h"
#include "web/hosts.h"

namespace lilan {

namespace {

namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

// Deeper pages are no comment pages; the record pattern reads them without recursion.
constexpr int kMaxDepth = 100;

using json::isJsonNumber;
using json::RawField;
using json::trimToken;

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

// The records of a body made ready for simdjson.
bool findRecords(const json::PaddedBody& body, std::vector<RawRecord>& records) {
    od::parser ownParser;
    od::json_iterator tokens;
    if (json::parserFor(body.json.size(), ownParser).iterate_raw(body.view()).get(tokens) != SUCCESS)
        return false;
    return RecordFinder(tokens, static_cast<uint32_t>(body.json.size()), records).document();
}

} // namespace

Text commentPageAddress(const Text& threadId, const Text& lastCommentId) {
    return Text(CommentServiceBase) + "article/" + threadId + "/comment?commentid=" + lastCommentId +
           "&reqnum=20&source=1";
}

std::optional<JsonCommentPage> readJsonCommentPage(const Text& body) {
    std::string own;
    const std::optional<json::PaddedBody> padded = json::padBody(body, own);
    if (!padded) return std::nullopt;
    std::vector<RawRecord> raw;
    raw.reserve(32);
    if (!findRecords(*padded, raw) || raw.empty()) return std::nullopt;

    const bool utf8 = padded->utf8;
    JsonCommentPage page;
    page.records.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        CommentRecord& record = page.records[i];
        if (!json::decodeField(raw[i].id, utf8, page.lastCommentId) || !isAsciiDigits(page.lastCommentId) ||
            !json::decodeField(raw[i].content, utf8, record.content) ||
            !json::decodeField(raw[i].nick, utf8, record.nickname) ||
            !json::decodeField(raw[i].region, utf8, record.region))
            return std::nullopt;
        record.id = page.lastCommentId;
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
