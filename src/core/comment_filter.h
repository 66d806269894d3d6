// What both readers of comment pages, by structure and by pattern, do with each record read.
#pragma once

#include "compose/comment_record.h"

namespace lilan {

// Appends `record` to `comments` when its content has at least `minimumLength` characters
// (line breaks counting one each, as countCharacters' mode 1 counts them). The service's
// region of a commenter it could not place, "::" exactly, reads as "火星" first.
void keepComment(CommentRecord record, long minimumLength, CommentList& comments);

} // namespace lilan
