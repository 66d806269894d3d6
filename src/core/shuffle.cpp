/*
 * Rebuilds each comment from fields picked at random from a copy of the list.
 */
#include "core/shuffle.h"

#include "app/platform.h"

namespace lilan {

void shuffleCommentFields(CommentList& comments, DrawPool& pool) {
    // Emptying the pool starts a fresh cycle. The copy lets draws read fields that have not yet
    // been overwritten.
    pool.drawWithoutRepeat(0, 0);
    const CommentList snapshot = comments;
    const int count = static_cast<int>(comments.size());
    for (CommentRecord& record : comments) {
        record.region = snapshot[pool.drawWithoutRepeat(1, count) - 1].region;
        record.nickname = snapshot[pool.drawWithoutRepeat(1, count) - 1].nickname;
        record.content = snapshot[pool.drawWithoutRepeat(1, count) - 1].content;
        processEvents();
    }
}

} // namespace lilan
