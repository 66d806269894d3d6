// The comment pages of the service's later dialects, read by their JSON structure.
//
// The v2 pages (comment/v2, from 2018 on) keep a thread's comments in data.oriCommList, with
// their authors' nicknames and regions apart in data.userList, and beside them popular
// comments (hotCommList) and replies (repCommList) that repeat or answer the thread's own:
// only oriCommList is read. Each field is decoded exactly as a classic page's field is.
//
// The article-id service (from 2023 on) answers by the article's id; its comments are
// comments.new, each element the record or a list whose first item is it (the rest are
// replies). Its strings are plain JSON strings.
#pragma once

#include <optional>
#include <vector>

#include "compose/comment_record.h"
#include "text/text.h"

namespace lilan {

struct V2CommentPage {
    CommentList records; // nickname, region and content as they stand ("::" not replaced)
    Text last;           // data.last: the cursor for the next page ("" when it names none)
    bool hasNext = false;
};

// Reads a body (local text; plain JSON or JSONP) as a v2 page. nullopt when the service
// answered with an error (an errCode other than 0, or none) or the body is no v2 page: no
// JSON, no data object, a record whose id is no run of digits or whose field is no string or
// would not decode.
std::optional<V2CommentPage> readV2CommentPage(const Text& body);

struct ArticleCommentPage {
    CommentList records; // nickname, region (province_city), content and reply_id
    bool more = false;   // bnext
};

// Reads a body (local text) of the article-id service. nullopt when the service answered
// with an error (a ret other than 0, or none) or the body is no such page.
std::optional<ArticleCommentPage> readArticleCommentPage(const Text& body);

} // namespace lilan
