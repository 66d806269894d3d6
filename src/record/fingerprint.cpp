#include "record/fingerprint.h"

#include <bit>
#include <cstring>

#include "os/files.h"

namespace lilan::record {

namespace {

// SplitMix64's finaliser: every bit of the input moves about half of the output's bits.
uint64_t mixed(uint64_t value) {
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

} // namespace

// Eight bytes a step (read little-endian, so that every machine gets the same hash), with a
// multiply and a shift each, and mixed through at the end: a fingerprint is taken of every
// article a run writes, and a hash of a byte a step (FNV-1a, which the first version of the
// record used) cost as much as all the rest the record does for an article.
Fingerprint fingerprintOf(std::string_view bytes) {
    const size_t size = bytes.size();
    uint64_t hash = mixed(size ^ 0x9e3779b97f4a7c15ULL);
    const auto word = [&bytes](size_t at, size_t count) {
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return value;
    };
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t value = 0;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(&value, bytes.data() + at, 8); // one load where the bytes are in order
        else
            value = word(at, 8);
        hash = (hash ^ value) * 0x9e3779b97f4a7c15ULL;
        hash ^= hash >> 32;
    }
    if (at < size) hash = mixed(hash ^ word(at, size - at) ^ (uint64_t{size - at} << 59));
    return {static_cast<int64_t>(size), mixed(hash)};
}

std::optional<Fingerprint> fingerprintOfFile(std::string_view utf8Path) {
    const std::optional<std::string> bytes = os::readFile(utf8Path);
    if (!bytes) return std::nullopt;
    return fingerprintOf(*bytes);
}

} // namespace lilan::record
