// Shuffling the fields of the collected comments.
#pragma once

#include "compose/comment_record.h"
#include "core/shared_state.h"

namespace lilan {

// Gives every record a region, a nickname and a content drawn from the whole list.
// Each record keeps its id: every comment that went into the shuffle counts as harvested
// once the article its record went into is written, whichever fields moved where (the
// shuffle may leave a content out or use it twice, as it always could).
void shuffleCommentFields(CommentList& comments, DrawPool& pool);

} // namespace lilan
