#include "text/gb18030.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/conversion_tables.h"

namespace lilan::gb18030 {
namespace {

constexpr int kTrails = 191; // trail bytes 0x40..0xFE (0x7F is not a trail byte)

inline int twoByteIndex(unsigned char lead, unsigned char trail) {
    return (lead - 0x81) * kTrails + (trail - 0x40);
}

struct Tables {
    std::vector<char32_t> toUnicode;   // by twoByteIndex; 0 when unmapped
    std::vector<uint16_t> fromUnicode; // BMP code point to its two-byte code; 0 when none

    // The generated tables hold the two-byte codes compactly; the hot conversions read them
    // spread out, one lookup per character.
    Tables() : toUnicode(126 * kTrails, 0), fromUnicode(0x10000, 0) {
        for (size_t i = 0; i < tables::gb18030TwoByteSize; ++i)
            toUnicode[i] = tables::gb18030TwoByte[i];
        for (size_t i = 0; i + 1 < tables::gb18030TwoByteWideSize; i += 2)
            toUnicode[tables::gb18030TwoByteWide[i]] = tables::gb18030TwoByteWide[i + 1];
        std::vector<bool> oneWay(toUnicode.size(), false);
        for (size_t i = 0; i < tables::gb18030OneWaySize; ++i)
            oneWay[tables::gb18030OneWay[i]] = true;
        // The reverse direction takes a two-byte code only where the character is written
        // that way too (a few characters decode from two bytes but encode to four).
        for (size_t index = 0; index < toUnicode.size(); ++index) {
            const char32_t cp = toUnicode[index];
            if (cp == 0 || cp >= 0x10000 || oneWay[index]) continue;
            const unsigned lead = 0x81 + index / kTrails, trail = 0x40 + index % kTrails;
            fromUnicode[cp] = static_cast<uint16_t>((lead << 8) | trail);
        }
    }
};

// The value `key` maps to in a table of runs sorted by key; nullopt when no run holds it.
std::optional<uint32_t> lookUpRun(const tables::Run* runs, size_t count, uint32_t key) {
    const tables::Run* end = runs + count;
    const tables::Run* next =
        std::upper_bound(runs, end, key, [](uint32_t k, const tables::Run& run) { return k < run.first; });
    if (next == runs) return std::nullopt;
    const tables::Run& run = next[-1];
    if (key - run.first >= run.count) return std::nullopt;
    return run.target + (key - run.first);
}

const Tables& tables() {
    static const Tables t;
    return t;
}

// Decodes one UTF-8 character at `i` strictly (no overlongs, surrogates or values past
// U+10FFFF). Returns its length, 0 when invalid, -1 when cut off at the end.
int decodeUtf8(std::string_view s, size_t i, char32_t& cp) {
    const unsigned char c = s[i];
    int len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    for (int k = 1; k < len; ++k) {
        if (i + k >= s.size()) return -1;
        const unsigned char d = s[i + k];
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace

namespace {

// Decoding with the tables at hand; see decodeChar.
inline int decodeWith(const Tables& t, std::string_view gb, size_t i, char32_t& cp) {
    const unsigned char c = gb[i];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c < 0x81 || c > 0xFE || i + 1 >= gb.size()) return 0;
    const unsigned char d = gb[i + 1];
    if (d >= 0x40 && d <= 0xFE && d != 0x7F) {
        cp = t.toUnicode[twoByteIndex(c, d)];
        return cp ? 2 : 0;
    }
    if (d < 0x30 || d > 0x39 || i + 3 >= gb.size()) return 0;
    const unsigned char e = gb[i + 2], f = gb[i + 3];
    if (e < 0x81 || e > 0xFE || f < 0x30 || f > 0x39) return 0;
    if (c >= 0x90 && c <= 0xE3) {
        // Beyond the BMP the four-byte codes count up linearly from U+10000.
        cp = 0x10000 + ((((c - 0x90) * 10 + (d - 0x30)) * 126 + (e - 0x81)) * 10 + (f - 0x30));
        return cp <= 0x10FFFF ? 4 : 0;
    }
    const uint32_t index = (((c - 0x81) * 10 + (d - 0x30)) * 126 + (e - 0x81)) * 10 + (f - 0x30);
    const auto found = lookUpRun(tables::gb18030FourByteDecode, tables::gb18030FourByteDecodeSize, index);
    if (!found) return 0;
    cp = *found;
    return 4;
}

// The GB18030 form of a BMP character without a two-byte code, at `p`; nullptr when there
// is none.
char* putRareGb(char* p, char32_t cp) {
    const uint32_t* other = tables::gb18030OtherEncode;
    const size_t triples = tables::gb18030OtherEncodeSize / 3;
    size_t low = 0, high = triples;
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (other[3 * mid] < cp)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < triples && other[3 * low] == cp) {
        const uint32_t bytes = other[3 * low + 1], length = other[3 * low + 2];
        if (length == 0) return nullptr;
        for (uint32_t k = length; k-- > 0;)
            *p++ = static_cast<char>(bytes >> (8 * k));
        return p;
    }
    auto index = lookUpRun(tables::gb18030FourByteEncode, tables::gb18030FourByteEncodeSize, cp);
    if (!index) return nullptr;
    p[3] = static_cast<char>(0x30 + *index % 10), *index /= 10;
    p[2] = static_cast<char>(0x81 + *index % 126), *index /= 126;
    p[1] = static_cast<char>(0x30 + *index % 10), *index /= 10;
    p[0] = static_cast<char>(0x81 + *index);
    return p + 4;
}

// Writes the GB18030 form of `cp` at `p` (at most 4 bytes); nullptr for a lone surrogate
// or a character GB18030 cannot write.
inline char* putGb(const Tables& t, char* p, char32_t cp) {
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x10000 && t.fromUnicode[cp]) {
        *p++ = static_cast<char>(t.fromUnicode[cp] >> 8);
        *p++ = static_cast<char>(t.fromUnicode[cp] & 0xFF);
    } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
        uint32_t index = cp - 0x10000;
        *p++ = static_cast<char>(0x90 + index / 12600);
        index %= 12600;
        *p++ = static_cast<char>(0x30 + index / 1260);
        index %= 1260;
        *p++ = static_cast<char>(0x81 + index / 10);
        *p++ = static_cast<char>(0x30 + index % 10);
    } else {
        if (cp >= 0xD800 && cp <= 0xDFFF) return nullptr;
        return putRareGb(p, cp);
    }
    return p;
}

} // namespace

int decodeChar(std::string_view gb, size_t i, char32_t& cp) {
    return decodeWith(tables(), gb, i, cp);
}

char* writeChar(char* p, char32_t cp) {
    return putGb(tables(), p, cp);
}

// Length of the run of ASCII bytes at the start of `s`, eight bytes at a time: most of
// what the program converts (markup, escapes, addresses) is ASCII.
size_t asciiRun(std::string_view s) {
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

bool appendChar(std::string& out, char32_t cp) {
    char buffer[4];
    const char* end = putGb(tables(), buffer, cp);
    if (!end) return false;
    out.append(buffer, static_cast<size_t>(end - buffer));
    return true;
}

namespace {

// Both conversions write into a buffer sized for the worst case and trim it at the end.
// Either way a text can double: a few two-byte GB18030 characters (FE51, for one) stand for
// characters outside the BMP, four bytes in UTF-8; and most characters of two UTF-8 bytes
// (Latin-1 letters, Hebrew, Arabic) take four bytes in GB18030. Short texts (nicknames,
// regions, pattern groups) are converted on the stack, so that their results fit the
// string's own small buffer without a trip to the heap.
// Copies the ASCII run at `i` (advanced past it) to `p` and returns the new end. Inside
// mixed text most runs are a few bytes of mark-up or punctuation, too short for a library
// copy to pay off.
inline char* copyAscii(char* p, std::string_view text, size_t& i) {
    do {
        *p++ = text[i++];
    } while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80);
    return p;
}

template <typename Convert> std::optional<std::string> convertBuffered(std::string_view in, Convert convert) {
    const size_t capacity = in.size() * 2 + 4;
    constexpr size_t kStackBytes = 512;
    if (capacity <= kStackBytes) {
        char buffer[kStackBytes];
        const char* end = convert(buffer);
        if (!end) return std::nullopt;
        return std::string(buffer, static_cast<size_t>(end - buffer));
    }
    std::string out;
    out.resize(capacity);
    const char* end = convert(out.data());
    if (!end) return std::nullopt;
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

} // namespace

std::optional<std::string> toUtf8(std::string_view gb, bool lenient) {
    const size_t ascii = asciiRun(gb);
    if (ascii == gb.size()) return std::string(gb); // the same bytes in both encodings
    const Tables& t = tables();
    const char32_t* twoByte = t.toUnicode.data();
    return convertBuffered(gb, [&](char* p) -> char* {
        std::memcpy(p, gb.data(), ascii);
        p += ascii;
        for (size_t i = ascii; i < gb.size();) {
            const unsigned char c = gb[i];
            if (c < 0x80) {
                p = copyAscii(p, gb, i);
                continue;
            }
            // Chinese text is almost all two-byte codes the table knows.
            if (i + 1 < gb.size() && c >= 0x81 && c <= 0xFE) {
                const unsigned char d = gb[i + 1];
                if (d >= 0x40 && d <= 0xFE && d != 0x7F) {
                    if (const char32_t known = twoByte[twoByteIndex(c, d)]) {
                        p = writeUtf8(p, known);
                        i += 2;
                        continue;
                    }
                }
            }
            char32_t cp = 0;
            const int used = decodeWith(t, gb, i, cp);
            if (used == 0) {
                if (!lenient) return nullptr;
                *p++ = '?';
                ++i;
                continue;
            }
            p = writeUtf8(p, cp);
            i += static_cast<size_t>(used);
        }
        return p;
    });
}

std::optional<std::string> fromUtf8(std::string_view utf8, bool lenient) {
    const size_t ascii = asciiRun(utf8);
    if (ascii == utf8.size()) return std::string(utf8);
    const Tables& t = tables();
    const uint16_t* twoByte = t.fromUnicode.data();
    return convertBuffered(utf8, [&](char* p) -> char* {
        std::memcpy(p, utf8.data(), ascii);
        p += ascii;
        const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
        for (size_t i = ascii; i < utf8.size();) {
            const unsigned char c = s[i];
            if (c < 0x80) {
                p = copyAscii(p, utf8, i);
                continue;
            }
            // Chinese text is almost all three-byte characters with a two-byte code.
            if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size() && (s[i + 1] & 0xC0) == 0x80 &&
                (s[i + 2] & 0xC0) == 0x80) {
                const char32_t cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
                if (cp >= 0x800) {
                    if (const uint16_t code = twoByte[cp]) { // never set for a surrogate
                        *p++ = static_cast<char>(code >> 8);
                        *p++ = static_cast<char>(code & 0xFF);
                        i += 3;
                        continue;
                    }
                }
            }
            char32_t cp = 0;
            const int len = decodeUtf8(utf8, i, cp);
            if (len <= 0) {
                if (!lenient) return nullptr;
                *p++ = '?';
                ++i;
                continue;
            }
            char* next = putGb(t, p, cp);
            if (!next) {
                if (!lenient) return nullptr;
                *p++ = '?';
            } else {
                p = next;
            }
            i += static_cast<size_t>(len);
        }
        return p;
    });
}

} // namespace lilan::gb18030
