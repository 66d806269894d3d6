#include "record/comment_ids.h"

#include <algorithm>

namespace lilan::record {

CommentIdList CommentIdList::fromEncoded(std::string encoded) {
    CommentIdList list;
    // Line breaks inside ids are escaped: each one left ends an id.
    list.count_ = std::count(encoded.begin(), encoded.end(), '\n');
    list.encoded_ = std::move(encoded);
    return list;
}

void CommentIdList::add(std::string_view id) {
    // Ids are digits as the service sends them; only another id pays for the escaping.
    if (std::none_of(id.begin(), id.end(), [](char c) { return c == '\\' || c == '\n'; })) {
        encoded_ += id;
    } else {
        for (const char c : id) {
            if (c == '\\')
                encoded_ += "\\\\";
            else if (c == '\n')
                encoded_ += "\\n";
            else
                encoded_.push_back(c);
        }
    }
    encoded_.push_back('\n');
    ++count_;
}

void CommentIdList::append(const CommentIdList& other) {
    encoded_ += other.encoded_;
    count_ += other.count_;
}

} // namespace lilan::record
