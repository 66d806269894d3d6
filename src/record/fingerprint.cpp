#include "record/fingerprint.h"

#include "os/files.h"

namespace lilan::record {

Fingerprint fingerprintOf(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return {static_cast<int64_t>(bytes.size()), hash};
}

std::optional<Fingerprint> fingerprintOfFile(std::string_view utf8Path) {
    const std::optional<std::string> bytes = os::readFile(utf8Path);
    if (!bytes) return std::nullopt;
    return fingerprintOf(*bytes);
}

} // namespace lilan::record
