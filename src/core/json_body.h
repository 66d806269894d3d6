// What the readers of the comment service's JSON pages share: the body made ready for
// simdjson, and each field decoded from its raw text exactly as a whole response is decoded
// by unescapeResponse (core/response_decoder.h), so that every dialect's texts read alike.
#pragma once

#include <cstddef>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>

#include "text/text.h"

namespace lilan::json {

// A body beyond this is no comment page of any dialect. A parser needs about six bytes for
// every byte of its body, so a larger one is not parsed at all and memory stays bounded
// whatever a server sends.
inline constexpr size_t kLargestBody = 4 << 20;

// A body as simdjson reads it: UTF-8, followed in its buffer by simdjson's padding.
struct PaddedBody {
    std::string_view json;
    size_t allocated = 0;
    bool utf8 = false; // the body held more than ASCII, so its fields are UTF-8 and go back
                       // to local text when decoded

    simdjson::padded_string_view view() const {
        return simdjson::padded_string_view(json.data(), json.size(), allocated);
    }
};

// Whether the body opens a JSON object or array: an HTML page, an empty body or a lone
// value holds no record.
bool opensContainer(std::string_view body);

// Makes `body` (local text) ready for simdjson. Comment pages are a few dozen kilobytes, so
// the buffer of the calling thread serves them and `own` (freed with the caller) a larger
// body. nullopt when the body is too large, opens no object or array (an HTML page, an empty
// body, a lone value) or does not convert to UTF-8.
std::optional<PaddedBody> padBody(std::string_view body, std::string& own);

// The parser for a body of `size` bytes: the calling thread's own for a comment page, `own`
// for anything larger, so that no kept parser grows to the largest body ever read.
simdjson::ondemand::parser& parserFor(size_t size, simdjson::ondemand::parser& own);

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

// Decodes one raw field the way the whole response would be decoded: "" for an absent one,
// false for one that is no string or would not decode. A UTF-8 field goes back to local
// text first.
bool decodeField(const RawField& field, bool utf8, Text& decoded);

// A token as simdjson gives it may run on over the blanks after it.
std::string_view trimToken(std::string_view token);

// JSON's number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool isJsonNumber(std::string_view token);

// The field a value of an on-demand document holds: a string's raw contents, or, where
// `idLike`, the digits of a number as well. Anything else is present but unreadable.
RawField rawField(simdjson::ondemand::value value, bool idLike);

// Whether a flag of the service is set: true, a non-zero number, or "true" or "1" as a
// string. The services have written flags each way.
bool flagSet(simdjson::ondemand::value value);

// The "errCode" a body (local text) answers with at its top level: nullopt when it is no
// JSON object or names no whole number there.
std::optional<long long> errorCode(std::string_view body);

// The JSON inside a JSONP answer, `name({...})` with an optional semicolon; the body itself
// when it is no such answer.
std::string_view jsonpPayload(std::string_view body);

} // namespace lilan::json
