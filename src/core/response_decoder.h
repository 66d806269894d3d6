// The comment service's responses as the program has always read them: their escapes decoded
// as a script engine decodes a string literal, and their records cut out by a pattern.
//
// The pattern reader is the fallback of the structure reader (core/comment_page.h), which
// decodes each field it finds with the same decoder.
#pragma once

#include <string_view>

#include "compose/comment_record.h"
#include "text/text.h"

namespace lilan {

// Decodes the escapes of a comment-service response: string-literal escapes, then %uXXXX
// and %XX, then back to local text. A body that would break a string literal gives "".
Text unescapeResponse(const Text& response);

// The same into `decoded`, for a whole response or one field of it (the bytes between its
// quotes); false, with `decoded` unspecified, where unescapeResponse would give "".
bool unescapeResponseInto(std::string_view response, Text& decoded);

// The pattern that cuts one record out of a decoded response: groups 1 to 4 are the id, the
// content, the nickname and the region.
const Text& commentRecordPattern();

// Reads a fetched comment page by the record pattern alone, over the decoded response: as
// parseCommentPage does, appends the comments of at least `minimumLength` characters and
// advances `lastCommentId`. True when the page held records.
bool parseCommentPageByPattern(const Text& body, Text& lastCommentId, CommentList& comments,
                               long minimumLength);

} // namespace lilan
