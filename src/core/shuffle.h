// Shuffling the fields of the collected comments.
#pragma once

#include "compose/comment_record.h"
#include "core/shared_state.h"

namespace lilan {

// Gives every record a region, a nickname and a content drawn from the whole list.
void shuffleCommentFields(CommentList& comments, DrawPool& pool);

} // namespace lilan
