// The comment ids known in one thread of one folder, as the record holds them in memory
// while it is open. Ids are digits as the service sends them: those are kept as numbers,
// which spares a string per id and a conversion per question; any other id is kept as its
// UTF-8 text. Inside src/record only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lilan::record {

// Numbers in one flat table (open addressing, linear probing): a run asks and adds twenty
// thousand ids for a thousand articles, and a node allocated for each cost more than all
// the rest the record does for them.
class NumberSet {
public:
    bool contains(uint64_t number) const;
    bool insert(uint64_t number); // true when it was not there before
    void erase(uint64_t number);

private:
    size_t home(uint64_t number) const;
    // The slot holding `number`, or the empty slot where it would go.
    size_t slotOf(uint64_t number) const;
    void grow();

    std::vector<uint64_t> slots_; // number + 1, and 0 for an empty slot: ids stay below 10^19
    size_t size_ = 0;
    int shift_ = 64;
};

class KnownIds {
public:
    // `id` as local text, the record's callers' own: digits are the same bytes in UTF-8.
    bool containsLocal(std::string_view id) const;
    // `id` in UTF-8. True when it was not there before.
    bool insert(std::string_view id);
    void erase(std::string_view id);

private:
    // Digits without a leading zero, up to 19 of them: what a number gives back exactly.
    static std::optional<uint64_t> numberOf(std::string_view id);

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    NumberSet numbers_;
    std::unordered_set<std::string, Hash, std::equal_to<>> others_;
};

} // namespace lilan::record
