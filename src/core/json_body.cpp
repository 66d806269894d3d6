/*
 * Prepares comment-service bodies for simdjson's on-demand parser and pulls raw fields out of
 * them, leaving each field's escapes for decodeField to undo as a whole response would be. padBody
 * and parserFor are called together: padBody converts a non-ASCII body to UTF-8 and pads it, and
 * parserFor picks a parser by the same size. Bodies up to 1 MiB use a buffer and a parser kept per
 * thread, so a padded view stays valid only until the next padBody call on that thread. rawField,
 * flagSet and errorCode read values, and jsonpPayload strips a JSONP wrapper first.
 */
#include "core/json_body.h"

#include "core/response_decoder.h"
#include "text/gb18030.h"

namespace lilan::json {

namespace {

namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

// Comment pages are a few dozen kilobytes; a parser and a buffer of the calling thread serve
// bodies up to this size, and larger ones get their own, freed with them.
constexpr size_t kKeptCapacity = 1 << 20;

// Letters, digits, '_', '$' and '.', so a dotted callback name such as "a.b" still counts as a
// JSONP name.
bool isIdentifierChar(char c) {
    return isAsciiDigit(c) || c == '_' || c == '$' || c == '.' || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
}

} // namespace

// Only the first non-blank byte is checked; the rest is left to the parser.
bool opensContainer(std::string_view body) {
    for (const char c : body) {
        if (!isAsciiWhitespace(c)) return c == '{' || c == '[';
    }
    return false;
}

// The returned view points into `kept` or `own`, so `own` must outlive the parse, and another call
// on the same thread overwrites a small body.
std::optional<PaddedBody> padBody(std::string_view body, std::string& own) {
    if (body.size() > kLargestBody || !opensContainer(body)) return std::nullopt;
    // JSON is UTF-8. The service writes ASCII, which is the same in local text; other local
    // text is read as UTF-8, since a trail byte of a double-byte character may be a backslash
    // or a bracket.
    const bool ascii = gb18030::asciiRun(body) == body.size();
    std::optional<std::string> utf8;
    if (!ascii && !(utf8 = gb18030::toUtf8(body, false))) return std::nullopt;
    const std::string_view json = ascii ? body : std::string_view(*utf8);

    thread_local std::string kept;
    // The choice follows the converted size, which is the size parserFor is later given.
    std::string& padded = json.size() <= kKeptCapacity ? kept : own;
    padded.assign(json);
    // simdjson reads up to SIMDJSON_PADDING bytes past the end, so these zeros keep the parse
    // inside the buffer.
    padded.resize(json.size() + simdjson::SIMDJSON_PADDING, '\0');
    return PaddedBody{{padded.data(), json.size()}, padded.size(), !ascii};
}

od::parser& parserFor(size_t size, od::parser& own) {
    thread_local od::parser kept;
    return size <= kKeptCapacity ? kept : own;
}

// An absent field clears `decoded` and succeeds; a present but unreadable one fails before any
// decoding.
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
    // The buffer is released only after the copy into `decoded`, and only when a field larger than
    // 64 KiB grew it.
    if (buffer.capacity() > kKeptBuffer) Text().swap(buffer);
    return ok;
}

std::string_view trimToken(std::string_view token) {
    while (!token.empty() && isAsciiWhitespace(token.back()))
        token.remove_suffix(1);
    return token;
}

// For "-0.5e+3" the steps take '-', '0', ".5" and "e+3" and end at the last byte. "01" stops after
// the leading zero with a byte left over, so it is rejected.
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

RawField rawField(od::value value, bool idLike) {
    RawField field;
    od::json_type type;
    std::string_view token;
    if (value.type().get(type) != SUCCESS) {
        field.take({}, false);
        return field;
    }
    token = trimToken(value.raw_json_token());
    // The quotes are cut off but escapes stay, so the text matches what unescapeResponse would see
    // in the whole response.
    if (type == od::json_type::string && token.size() >= 2 && token.back() == '"') {
        field.take(token.substr(1, token.size() - 2), true);
    } else if (type == od::json_type::number && idLike && isJsonNumber(token)) {
        // A number in an id slot is present in every case but readable only as plain digits, so
        // "12.5" passes the grammar and is still unreadable.
        field.take(token, isAsciiDigits(token));
    } else {
        field.take({}, false);
    }
    return field;
}

// Any other type, or a value that fails to read, counts as unset.
bool flagSet(od::value value) {
    od::json_type type;
    if (value.type().get(type) != SUCCESS) return false;
    switch (type) {
    case od::json_type::boolean: {
        bool set = false;
        return value.get_bool().get(set) == SUCCESS && set;
    }
    case od::json_type::number: {
        double number = 0;
        return value.get_double().get(number) == SUCCESS && number != 0;
    }
    case od::json_type::string: {
        std::string_view text;
        return value.get_string().get(text) == SUCCESS && (text == "true" || text == "1");
    }
    default: return false;
    }
}

std::optional<long long> errorCode(std::string_view body) {
    std::string own;
    const std::optional<PaddedBody> padded = padBody(body, own);
    if (!padded) return std::nullopt;
    od::parser ownParser;
    od::document document;
    od::object root;
    if (parserFor(padded->json.size(), ownParser).iterate(padded->view()).get(document) != SUCCESS ||
        document.get_object().get(root) != SUCCESS)
        return std::nullopt;
    // The first top-level "errCode" settles the answer: a value that is not a whole int64 gives
    // nullopt, and later keys are not read.
    for (auto result : root) {
        od::field field;
        std::string_view key;
        if (std::move(result).get(field) != SUCCESS || field.unescaped_key().get(key) != SUCCESS)
            return std::nullopt;
        if (key != "errCode") continue;
        int64_t code = 0;
        if (field.value().get_int64().get(code) != SUCCESS) return std::nullopt;
        return code;
    }
    return std::nullopt;
}

// For "cb({\"a\":1});\n" the name ends at the '(' at 2, the end is trimmed back to the ')' at 10,
// and substr(3, 7) gives {"a":1}.
std::string_view jsonpPayload(std::string_view body) {
    size_t at = 0;
    while (at < body.size() && isAsciiWhitespace(body[at]))
        ++at;
    const size_t nameStart = at;
    while (at < body.size() && isIdentifierChar(body[at]))
        ++at;
    if (at == nameStart || at >= body.size() || body[at] != '(') return body;
    size_t end = body.size();
    while (end > at && (isAsciiWhitespace(body[end - 1]) || body[end - 1] == ';'))
        --end;
    // A name with no closing ')' after it, such as "cb(", returns the body unchanged.
    if (end <= at + 1 || body[end - 1] != ')') return body;
    return body.substr(at + 1, end - at - 2);
}

} // namespace lilan::json
