#pragma once

#include <vector>

#include "text/text.h"

namespace lilan {

// One reader comment as the comment service gave it.
struct CommentRecord {
    Text nickname;
    Text region;
    Text content;
    // The comment's id within its thread: what a record of harvested comments knows it by.
    // A shuffle leaves it with its record, whichever fields it moves.
    Text id;
    bool operator==(const CommentRecord&) const = default;
};

using CommentList = std::vector<CommentRecord>;

} // namespace lilan
