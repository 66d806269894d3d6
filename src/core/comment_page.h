// Reading the comment pages of a thread: their addresses, and each page by its JSON structure.
//
// The service nests objects inside each comment ("extend", "userinfo", sometimes "certinfo")
// and writes its keys in an order of its own, so the page is read as JSON rather than by a
// pattern over its text. Each field is decoded from its raw text, exactly as a whole response
// is decoded by unescapeResponse, so that field texts read as they always did; only a quote
// or a line break inside a comment, which the record pattern could not carry, is now kept.
#pragma once

#include <optional>

#include "compose/comment_record.h"
#include "text/text.h"

namespace lilan {

// The address of the comment page of `threadId` after `lastCommentId`.
Text commentPageAddress(const Text& threadId, const Text& lastCommentId);

// Reads a fetched comment page of a thread: appends the comments of at least `minimumLength`
// characters and advances `lastCommentId`. True when the page held records. The page is read
// by its JSON structure, or by the record pattern (core/response_decoder.h) when the body is
// no JSON page of comments.
bool parseCommentPage(const Text& body, Text& lastCommentId, CommentList& comments, long minimumLength);

// The records of a page, in document order, decoded but not yet filtered (see keepComment).
struct JsonCommentPage {
    CommentList records; // nickname, region and content as they stand ("::" not replaced)
    Text lastCommentId;  // the id of the last record, the cursor for the next page
};

// Reads `body` (local text) as JSON. The records are the objects that carry both an "id"
// and a "content" key; an object taken as a record is not searched further. A record's
// nickname and region are its own "nick" and "region", or else the first ones in an object
// nested in it. nullopt when the body is not valid JSON, holds no record, is far larger than
// any comment page (over 4 MiB), or a record's field cannot be read (an id that is no run of
// digits, a field that is no string or that would not decode): the caller then reads the page
// by the record pattern.
std::optional<JsonCommentPage> readJsonCommentPage(const Text& body);

} // namespace lilan
