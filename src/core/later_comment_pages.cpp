#include "core/later_comment_pages.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/json_body.h"
#include "text/gb18030.h"

namespace lilan {

namespace {

namespace od = simdjson::ondemand;
using json::RawField;
using simdjson::SUCCESS;

struct RawV2Record {
    RawField id, content, userid;
};

struct RawUser {
    RawField nick, region;
};

// Calls `each(key, value)` for the fields of `value` in document order; false when it is no
// object or a field cannot be read. A value `each` leaves alone is stepped over.
template <typename Each> bool forEachField(od::value value, Each&& each) {
    od::object object;
    if (value.get_object().get(object) != SUCCESS) return false;
    for (auto result : object) {
        od::field field;
        std::string_view key;
        if (std::move(result).get(field) != SUCCESS || field.unescaped_key().get(key) != SUCCESS)
            return false;
        if (!each(key, field.value())) return false;
    }
    return true;
}

template <typename Each> bool forEachElement(od::value value, Each&& each) {
    od::array array;
    if (value.get_array().get(array) != SUCCESS) return false;
    for (auto result : array) {
        od::value element;
        if (std::move(result).get(element) != SUCCESS || !each(element)) return false;
    }
    return true;
}

// What a body larger than a comment page is parsed with; the raw fields and keys read from
// it point into these, so they live as long as the reader's results are being decoded.
struct Scratch {
    std::string buffer;
    od::parser parser;
};

// The root object of a body, each of its fields given to `each`; false when the body is no
// JSON object. What follows the object is not read.
template <typename Each> bool readRoot(std::string_view body, Scratch& scratch, Each&& each) {
    const std::optional<json::PaddedBody> padded = json::padBody(json::jsonpPayload(body), scratch.buffer);
    if (!padded) return false;
    od::document document;
    if (json::parserFor(padded->json.size(), scratch.parser).iterate(padded->view()).get(document) != SUCCESS)
        return false;
    od::value root;
    if (document.get_value().get(root) != SUCCESS) return false;
    return forEachField(root,
                        [&](std::string_view key, od::value value) { return each(key, value, *padded); });
}

bool isZero(od::value value) {
    int64_t number = -1;
    return value.get_int64().get(number) == SUCCESS && number == 0;
}

// The first occurrence of a key counts, as in the classic reader.
void takeRaw(RawField& slot, od::value value, bool idLike) {
    if (!slot.present) slot = json::rawField(value, idLike);
}

bool readV2Record(od::value value, RawV2Record& record) {
    return forEachField(value, [&](std::string_view key, od::value field) {
        if (key == "id")
            takeRaw(record.id, field, true);
        else if (key == "content")
            takeRaw(record.content, field, false);
        else if (key == "userid")
            takeRaw(record.userid, field, true);
        return true;
    });
}

// userList: an object keyed by user id, or an empty list when the page has no users.
bool readUsers(od::value value, std::unordered_map<std::string_view, RawUser>& users) {
    od::json_type type;
    if (value.type().get(type) != SUCCESS) return false;
    if (type == od::json_type::array) return true;
    return forEachField(value, [&](std::string_view key, od::value user) {
        od::json_type userType;
        if (user.type().get(userType) != SUCCESS || userType != od::json_type::object) return true;
        RawUser& raw = users[key];
        return forEachField(user, [&](std::string_view name, od::value field) {
            if (name == "nick")
                takeRaw(raw.nick, field, false);
            else if (name == "region")
                takeRaw(raw.region, field, false);
            return true;
        });
    });
}

// A string as JSON reads it, in local text; numbers (ids) as their digits.
bool localString(od::value value, Text& out) {
    od::json_type type;
    if (value.type().get(type) != SUCCESS) return false;
    std::string_view text;
    if (type == od::json_type::number) {
        text = json::trimToken(value.raw_json_token());
        if (!isAsciiDigits(text)) return false;
        out.assign(text);
        return true;
    }
    if (type == od::json_type::null) {
        out.clear();
        return true;
    }
    if (type != od::json_type::string || value.get_string().get(text) != SUCCESS) return false;
    std::optional<std::string> localText = gb18030::fromUtf8(text, false);
    if (!localText) return false;
    out = std::move(*localText);
    return true;
}

// One element of comments.new: the record, or a list whose first item is the record.
bool readArticleRecord(od::value element, ArticleCommentPage& page) {
    od::json_type type;
    if (element.type().get(type) != SUCCESS) return false;
    if (type == od::json_type::array) {
        od::array list;
        if (element.get_array().get(list) != SUCCESS) return false;
        for (auto first : list) {
            od::value record;
            return std::move(first).get(record) == SUCCESS && readArticleRecord(record, page);
        }
        return true; // an empty list holds no comment
    }
    CommentRecord record;
    bool hasId = false, hasContent = false;
    const bool read = forEachField(element, [&](std::string_view key, od::value field) {
        if (key == "reply_id" && !hasId) {
            hasId = true;
            return localString(field, record.id);
        }
        if (key == "reply_content" && !hasContent) {
            hasContent = true;
            return localString(field, record.content);
        }
        if (key == "nick") return localString(field, record.nickname);
        if (key == "province_city") return localString(field, record.region);
        return true;
    });
    if (!read || !hasId || !hasContent || record.id.empty()) return false;
    page.records.push_back(std::move(record));
    return true;
}

} // namespace

std::optional<V2CommentPage> readV2CommentPage(const Text& body) {
    bool answered = false, hasNext = false;
    RawField last;
    std::vector<RawV2Record> raw;
    std::unordered_map<std::string_view, RawUser> users;
    bool utf8 = false;
    Scratch scratch;
    const bool read =
        readRoot(body, scratch, [&](std::string_view key, od::value value, const json::PaddedBody& padded) {
            utf8 = padded.utf8;
            if (key == "errCode") return answered = isZero(value), answered;
            if (key != "data") return true;
            return forEachField(value, [&](std::string_view name, od::value field) {
                if (name == "hasnext")
                    hasNext = json::flagSet(field);
                else if (name == "last")
                    takeRaw(last, field, true);
                else if (name == "userList")
                    return readUsers(field, users);
                else if (name == "oriCommList")
                    return forEachElement(field, [&](od::value element) {
                        raw.emplace_back();
                        return readV2Record(element, raw.back());
                    });
                return true;
            });
        });
    if (!read || !answered) return std::nullopt;

    V2CommentPage page;
    page.hasNext = hasNext;
    if (!json::decodeField(last, utf8, page.last)) return std::nullopt;
    page.records.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        CommentRecord& record = page.records[i];
        if (!json::decodeField(raw[i].id, utf8, record.id) || !isAsciiDigits(record.id) ||
            !json::decodeField(raw[i].content, utf8, record.content) || !raw[i].content.present)
            return std::nullopt;
        const auto user = users.find(raw[i].userid.text);
        if (raw[i].userid.readable && user != users.end() &&
            (!json::decodeField(user->second.nick, utf8, record.nickname) ||
             !json::decodeField(user->second.region, utf8, record.region)))
            return std::nullopt;
    }
    return page;
}

std::optional<ArticleCommentPage> readArticleCommentPage(const Text& body) {
    ArticleCommentPage page;
    bool answered = false;
    Scratch scratch;
    const bool read =
        readRoot(body, scratch, [&](std::string_view key, od::value value, const json::PaddedBody&) {
            if (key == "ret") return answered = isZero(value), answered;
            if (key == "bnext")
                page.more = json::flagSet(value);
            else if (key == "comments")
                return forEachField(value, [&](std::string_view name, od::value list) {
                    if (name != "new") return true;
                    return forEachElement(
                        list, [&](od::value element) { return readArticleRecord(element, page); });
                });
            return true;
        });
    if (!read || !answered) return std::nullopt;
    return page;
}

} // namespace lilan
