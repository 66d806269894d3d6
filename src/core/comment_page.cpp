#include "core/comment_page.h"

#include <simdjson.h>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform.h"
#include "core/comments.h"
#include "text/encoding.h"
#include "text/gb18030.h"

namespace lilan {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;
using simdjson::SUCCESS;

// Deeper pages are no comment pages; the record pattern reads them without recursion.
constexpr int kMaxDepth = 100;
// A parser keeps buffers of several times the largest page it has read. Comment pages are a
// few dozen kilobytes, so one parser per thread is kept for them; a larger body gets a parser
// of its own that is freed with it.
constexpr size_t kKeptParserCapacity = 1 << 20;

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

bool isJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A token as simdjson gives it runs on over the blanks after it.
std::string_view trimToken(std::string_view token) {
    while (!token.empty() && isJsonBlank(token.back()))
        token.remove_suffix(1);
    return token;
}

// The raw bytes between the quotes of a string value.
error_code rawString(od::value& value, std::string_view& contents) {
    const std::string_view token = trimToken(value.raw_json_token());
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') return simdjson::STRING_ERROR;
    contents = token.substr(1, token.size() - 2);
    return SUCCESS;
}

// Walks a whole document, collecting the records in document order. Every value is visited,
// so that a body with a broken value anywhere counts as no JSON.
class RecordFinder {
public:
    explicit RecordFinder(std::vector<RawRecord>& records) : records_(records) {}

    error_code document(od::document& doc) {
        od::json_type type;
        if (const error_code error = doc.type().get(type)) return error;
        NestedFields ignored;
        if (type == od::json_type::object) {
            od::object root;
            if (const error_code error = doc.get_object().get(root)) return error;
            if (const error_code error = object(root, 1, ignored)) return error;
        } else if (type == od::json_type::array) {
            od::array root;
            if (const error_code error = doc.get_array().get(root)) return error;
            if (const error_code error = array(root, 1, ignored)) return error;
        } else {
            return simdjson::INCORRECT_TYPE; // a lone scalar holds no record
        }
        // Whatever follows the root value makes the body no JSON.
        const char* rest = nullptr;
        if (doc.current_location().get(rest) == SUCCESS) return simdjson::TRAILING_CONTENT;
        return SUCCESS;
    }

private:
    error_code object(od::object& obj, int depth, NestedFields& found) {
        if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
        const size_t recordsBefore = records_.size();
        RawRecord own;
        NestedFields nested; // from the objects inside this one only
        for (auto member : obj) {
            od::field field;
            if (const error_code error = std::move(member).get(field)) return error;
            const od::raw_json_string key = field.key();
            od::value& value = field.value();
            RawField* slot = nullptr;
            bool isId = false;
            if (key == "id") {
                slot = &own.id, isId = true;
            } else if (key == "content") {
                slot = &own.content;
            } else if (key == "nick") {
                slot = &own.nick;
            } else if (key == "region") {
                slot = &own.region;
            }
            if (slot && !slot->present) {
                if (const error_code error = keyedValue(value, isId, *slot)) return error;
                if (slot == &own.nick) found.nick.take(own.nick);
                if (slot == &own.region) found.region.take(own.region);
                if (slot->readable) continue;
            }
            NestedFields inner;
            if (const error_code error = this->value(value, depth, inner)) return error;
            nested.take(inner);
            found.take(inner);
        }
        if (own.id.present && own.content.present) {
            // A record's inner objects are part of it, never records of their own.
            records_.resize(recordsBefore);
            own.nick.take(nested.nick);
            own.region.take(nested.region);
            records_.push_back(own);
        }
        return SUCCESS;
    }

    // The raw text of a value under one of the record keys. Another kind of value leaves the
    // field unreadable, and the caller walks it like any other value.
    static error_code keyedValue(od::value& value, bool isId, RawField& slot) {
        od::json_type type;
        if (const error_code error = value.type().get(type)) return error;
        if (type == od::json_type::string) {
            std::string_view contents;
            if (const error_code error = rawString(value, contents)) return error;
            slot.take(contents, true);
        } else if (isId && type == od::json_type::number) {
            const std::string_view token = trimToken(value.raw_json_token());
            slot.take(token, isDigits(token));
        } else {
            slot.take({}, false);
        }
        return SUCCESS;
    }

    error_code array(od::array& arr, int depth, NestedFields& found) {
        if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
        for (auto element : arr) {
            od::value item;
            if (const error_code error = std::move(element).get(item)) return error;
            if (const error_code error = value(item, depth, found)) return error;
        }
        return SUCCESS;
    }

    // Any value inside the object or array at `depth`: containers are searched, scalars are
    // checked (a string's escapes are left to the decoder, which reads any escape).
    error_code value(od::value& item, int depth, NestedFields& found) {
        od::json_type type;
        if (const error_code error = item.type().get(type)) return error;
        switch (type) {
        case od::json_type::object: {
            od::object inner;
            if (const error_code error = item.get_object().get(inner)) return error;
            return object(inner, depth + 1, found);
        }
        case od::json_type::array: {
            od::array inner;
            if (const error_code error = item.get_array().get(inner)) return error;
            return array(inner, depth + 1, found);
        }
        case od::json_type::number: {
            double number;
            return item.get_double().get(number);
        }
        case od::json_type::boolean: {
            bool truth;
            return item.get_bool().get(truth);
        }
        case od::json_type::null: {
            bool isNull = false;
            if (const error_code error = item.is_null().get(isNull)) return error;
            return isNull ? SUCCESS : simdjson::N_ATOM_ERROR;
        }
        case od::json_type::string: {
            std::string_view contents;
            return rawString(item, contents);
        }
        }
        return simdjson::INCORRECT_TYPE;
    }

    std::vector<RawRecord>& records_;
};

// The records of `json` (which must be followed by simdjson's padding in its buffer).
bool findRecords(std::string_view json, size_t allocated, std::vector<RawRecord>& records) {
    thread_local od::parser kept;
    od::parser ownParser;
    od::parser& parser = json.size() <= kKeptParserCapacity ? kept : ownParser;
    od::document doc;
    if (parser.iterate(json.data(), json.size(), allocated).get(doc) != SUCCESS) return false;
    return RecordFinder(records).document(doc) == SUCCESS;
}

// Decodes one raw field the way the whole response would be decoded. A UTF-8 field (from a
// body that was not ASCII) goes back to local text first.
bool decodeField(const RawField& field, bool utf8, Text& decoded) {
    if (!field.present) {
        decoded.clear();
        return true;
    }
    if (!field.readable) return false;
    if (!utf8) return unescapeResponseInto(field.text, decoded);
    const std::optional<std::string> localText = gb18030::fromUtf8(field.text, false);
    return localText && unescapeResponseInto(*localText, decoded);
}

} // namespace

std::optional<JsonCommentPage> readJsonCommentPage(const Text& body) {
    // JSON is UTF-8. The service writes ASCII, which is the same in local text; other local
    // text is read as UTF-8, since a trail byte of a double-byte character may be a backslash
    // or a bracket.
    const bool ascii = gb18030::asciiRun(body) == body.size();
    std::optional<std::string> utf8;
    if (!ascii && !(utf8 = gb18030::toUtf8(body, false))) return std::nullopt;
    const std::string_view json = ascii ? std::string_view(body) : std::string_view(*utf8);

    thread_local std::string padded;
    padded.assign(json);
    padded.resize(json.size() + simdjson::SIMDJSON_PADDING);
    thread_local std::vector<RawRecord> raw;
    raw.clear();
    if (!findRecords({padded.data(), json.size()}, padded.size(), raw) || raw.empty()) return std::nullopt;

    JsonCommentPage page;
    page.records.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        CommentRecord& record = page.records[i];
        if (!decodeField(raw[i].id, !ascii, page.lastCommentId) || !isDigits(page.lastCommentId) ||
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
    static const Text mars = local("火星");
    lastCommentId = std::move(page->lastCommentId); // paging goes on after the last record
    for (CommentRecord& record : page->records) {
        if (record.region == "::") record.region = mars;
        if (countCharacters(record.content, 1, minimumLength) >= minimumLength)
            comments.push_back(std::move(record));
        processEvents();
    }
    return true;
}

} // namespace lilan
