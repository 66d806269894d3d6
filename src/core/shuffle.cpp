#include "core/shuffle.h"

#include "app/platform.h"

namespace lilan {

void shuffleCommentFields(CommentList& comments, DrawPool& pool) {
    pool.drawWithoutRepeat(0, 0);
    const CommentList snapshot = comments;
    const int count = static_cast<int>(comments.size());
    for (CommentRecord& record : comments) {
        record.region = snapshot[pool.drawWithoutRepeat(1, count) - 1].region;
        record.nickname = snapshot[pool.drawWithoutRepeat(1, count) - 1].nickname;
        // The id goes with the content: a comment counts as harvested where its words went.
        const CommentRecord& source = snapshot[pool.drawWithoutRepeat(1, count) - 1];
        record.content = source.content;
        record.id = source.id;
        processEvents();
    }
}

} // namespace lilan
