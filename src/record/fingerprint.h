// What identifies an article's file beyond its name: its size and a hash of its bytes. An
// article is recorded as pending under the name it is about to take; if the program then
// ends before it learns how the write went, the next start finds that name and must tell
// this article from another file that merely has the name (one the user put there, or one
// from an earlier run whose record was cleared). Equal bytes mean the same comments went
// out, so a matching fingerprint is all the proof needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lilan::record {

struct Fingerprint {
    int64_t size = 0;
    uint64_t hash = 0; // not against forgery, against coincidence (see fingerprint.cpp)

    bool operator==(const Fingerprint&) const = default;
};

Fingerprint fingerprintOf(std::string_view bytes);

// The fingerprint of the file at `utf8Path`; nullopt when it cannot be read (missing, a
// folder, no permission): all of which mean the article is not there for the record.
std::optional<Fingerprint> fingerprintOfFile(std::string_view utf8Path);

} // namespace lilan::record
