// The comment ids that went into one article (or several), kept as one text: each id ended
// by a line break, with a backslash and a line break inside an id written as \\ and \n, so
// that any id the service sends reads back as it was. Lists join by plain concatenation,
// which is how the record writes many articles of a thread as one row. Inside src/record only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lilan::record {

class CommentIdList {
public:
    CommentIdList() = default;
    // A list as encoded() gave it.
    static CommentIdList fromEncoded(std::string encoded);

    void add(std::string_view id);
    void reserve(size_t bytes) { encoded_.reserve(bytes); }
    void append(const CommentIdList& other);

    const std::string& encoded() const { return encoded_; }
    int64_t count() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Calls `each(std::string&&)` with every id, in order.
    template <typename Each> void forEach(Each each) const {
        std::string id;
        for (size_t i = 0; i < encoded_.size(); ++i) {
            const char c = encoded_[i];
            if (c == '\n') {
                each(std::move(id));
                id.clear();
            } else if (c == '\\' && i + 1 < encoded_.size()) {
                ++i;
                id.push_back(encoded_[i] == 'n' ? '\n' : encoded_[i]);
            } else {
                id.push_back(c);
            }
        }
    }

private:
    std::string encoded_;
    int64_t count_ = 0;
};

} // namespace lilan::record
