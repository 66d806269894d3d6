/*
 * Each comment id of a thread goes into one of two containers: plain numbers go into a flat hash
 * table, and any other id goes into a set of UTF-8 strings. KnownIds sends each id through
 * numberOf, so insert, contains and erase always pick the same container for it. NumberSet stores
 * number + 1 so that 0 can mark an empty slot, and it keeps its size a power of two.
 */
#include "record/known_ids.h"

#include <bit>

#include "text/encoding.h"
#include "text/text.h"

namespace lilan::record {

size_t NumberSet::home(uint64_t number) const {
    // Fibonacci hashing: consecutive ids spread over the table.
    return static_cast<size_t>((number * 0x9e3779b97f4a7c15ULL) >> shift_);
}

// The loop stops at the number's own slot or at the first empty one. The table is never more than
// half full, so an empty slot always exists and the loop ends.
size_t NumberSet::slotOf(uint64_t number) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = home(number);
    while (slots_[slot] != 0 && slots_[slot] != number + 1)
        slot = (slot + 1) & mask;
    return slot;
}

bool NumberSet::contains(uint64_t number) const {
    return !slots_.empty() && slots_[slotOf(number)] != 0;
}

bool NumberSet::insert(uint64_t number) {
    // At most half full, so that a probe meets an empty slot soon.
    if (2 * (size_ + 1) > slots_.size()) grow();
    const size_t slot = slotOf(number);
    if (slots_[slot] != 0) return false;
    slots_[slot] = number + 1;
    ++size_;
    return true;
}

void NumberSet::erase(uint64_t number) {
    if (slots_.empty()) return;
    const size_t mask = slots_.size() - 1;
    size_t hole = slotOf(number);
    if (slots_[hole] == 0) return;
    slots_[hole] = 0;
    --size_;
    // Entries after the hole that would no longer be found move back into it.
    for (size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
        const size_t wanted = home(slots_[next] - 1);
        // An entry whose home lies cyclically in (hole, next] is still reached from its home
        // without passing the hole, so it stays. Any other entry moves into the hole, because its
        // probe would otherwise stop there. With hole 5 and next 6, an entry homed at 4 moves to
        // 5, and one homed at 6 stays.
        const bool reachableWithoutHole =
            hole <= next ? (wanted > hole && wanted <= next) : (wanted > hole || wanted <= next);
        if (reachableWithoutHole) continue;
        slots_[hole] = slots_[next];
        slots_[next] = 0;
        hole = next;
    }
}

void NumberSet::grow() {
    std::vector<uint64_t> old = std::move(slots_);
    const size_t capacity = old.empty() ? 64 : 2 * old.size();
    slots_.assign(capacity, 0);
    // With 2^k slots, shift_ is 64 - k, so home keeps the top k bits of the product: 64 slots give
    // shift 58 and indexes 0 to 63.
    shift_ = 64 - std::countr_zero(capacity);
    size_ = 0;
    // Reinserting cannot grow the table again, because the old entries fill at most a quarter of
    // the doubled table.
    for (const uint64_t stored : old)
        if (stored != 0) insert(stored - 1);
}

std::optional<uint64_t> KnownIds::numberOf(std::string_view id) {
    // An id of up to 19 digits stays below 10^19, so value + 1 fits in 64 bits. "007" goes to the
    // text set, so it never matches 7.
    if (id.empty() || id.size() > 19 || (id.size() > 1 && id.front() == '0') || !isAsciiDigits(id))
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : id)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

bool KnownIds::containsLocal(std::string_view id) const {
    if (const std::optional<uint64_t> number = numberOf(id)) return numbers_.contains(*number);
    return others_.find(std::string_view(toUtf8(id))) != others_.end();
}

bool KnownIds::insert(std::string_view id) {
    if (const std::optional<uint64_t> number = numberOf(id)) return numbers_.insert(*number);
    return others_.emplace(id).second;
}

void KnownIds::erase(std::string_view id) {
    if (const std::optional<uint64_t> number = numberOf(id)) {
        numbers_.erase(*number);
    } else if (const auto found = others_.find(id); found != others_.end()) {
        others_.erase(found);
    }
}

} // namespace lilan::record
