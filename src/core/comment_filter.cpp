/*
 * Adds one comment record to the kept list when its content is long enough, renaming an unplaced
 * region first.
 */
#include "core/comment_filter.h"

#include <utility>

#include "text/encoding.h"

namespace lilan {

void keepComment(CommentRecord record, long minimumLength, CommentList& comments) {
    static const Text mars = local("火星");
    if (record.region == "::") record.region = mars;
    if (countCharacters(record.content, 1, minimumLength) >= minimumLength)
        comments.push_back(std::move(record));
}

} // namespace lilan
