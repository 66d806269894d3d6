// Reading a news page and the comment pages of its thread.
#pragma once

#include "compose/comment_record.h"
#include "core/shared_state.h"
#include "text/text.h"
#include "web/retry.h"
#include "web/web_client.h"

namespace lilan {

// The thread id of the page an address line names (the line itself for a bare id), and the
// page's title into `currentTitle`. Empty when no id was found. A transient fault of the
// request is tried again as `retry` says; web.lastOutcome() tells how the last try ended.
Text probeNewsPage(WebClient& web, const Text& line, bool bareThreadId, Text& currentTitle,
                   const RetryPolicy& retry = RetryPolicy::none());
// Its two halves, for a caller that fetches the page itself: the address it asks for, and
// what it reads from the page.
Text newsPageAddress(const Text& line, bool bareThreadId);
Text readNewsPage(const Text& page, const Text& line, bool bareThreadId, Text& currentTitle);

// The address of the comment page of `threadId` after `lastCommentId`.
Text commentPageAddress(const Text& threadId, const Text& lastCommentId);

// Fetches the page of `threadId` after `lastCommentId`, appends the comments of at least
// `minimumLength` characters and advances `lastCommentId`. True when the page held records.
// Fetched as probeNewsPage fetches.
bool readCommentPage(WebClient& web, const Text& threadId, Text& lastCommentId, CommentList& comments,
                     long minimumLength, const RetryPolicy& retry = RetryPolicy::none());

// The same for a response already fetched: read by its JSON structure, or by the record
// pattern when the body is no JSON page of comments (see core/comment_page.h).
bool parseCommentPage(const Text& body, Text& lastCommentId, CommentList& comments, long minimumLength);

// The same by the record pattern alone, over the decoded response.
bool parseCommentPageByPattern(const Text& body, Text& lastCommentId, CommentList& comments,
                               long minimumLength);

// The pattern that cuts one record out of a decoded response: groups 1 to 4 are the id, the
// content, the nickname and the region.
const Text& commentRecordPattern();

// Decodes the escapes of a comment-service response: string-literal escapes, then %uXXXX
// and %XX, then back to local text. A body that would break a string literal gives "".
Text unescapeResponse(const Text& response);

// The same into `decoded`, for a whole response or one field of it (the bytes between its
// quotes); false, with `decoded` unspecified, where unescapeResponse would give "".
bool unescapeResponseInto(std::string_view response, Text& decoded);

// Gives every record a region, a nickname and a content drawn from the whole list.
void shuffleCommentFields(CommentList& comments, DrawPool& pool);

} // namespace lilan
