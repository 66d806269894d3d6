#include "text/encoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "text/conversion_tables.h"
#include "text/gb18030.h"

#if LILAN_HAVE_ICONV
#include <cerrno>
#include <iconv.h>
#endif

namespace lilan {
namespace {

// ---- the charsets the program reads, from the generated tables ---------------------------

enum class Source { Utf8, Utf16, Utf16LE, Utf16BE, Gb18030, Gbk, Gb2312, Big5, Big5Hkscs };

bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        if (x != *b) return false;
    }
    return *a == *b;
}

// The charset names as iconv spells them (letter case ignored), for the charsets that pages,
// services and the window hand the program.
std::optional<Source> sourceNamed(const char* name) {
    static constexpr std::pair<const char*, Source> kNames[] = {
        {"UTF-8", Source::Utf8},       {"UTF-16", Source::Utf16},    {"UTF-16LE", Source::Utf16LE},
        {"UTF-16BE", Source::Utf16BE}, {"GB18030", Source::Gb18030}, {"GBK", Source::Gbk},
        {"GB2312", Source::Gb2312},    {"BIG5", Source::Big5},       {"BIG5-HKSCS", Source::Big5Hkscs},
    };
    for (const auto& [known, source] : kNames)
        if (sameName(name, known)) return source;
    return std::nullopt;
}

struct DoubleByte {
    const uint32_t* single; // bytes 0x80..0xFF
    const uint16_t* twoByte;
    const uint32_t* special; // (index, first, second or 0), sorted by index
    size_t specialTriples;
};

const DoubleByte& doubleByte(Source source) {
    using namespace tables;
    static const DoubleByte gbk{gbkSingle, gbkTwoByte, gbkSpecial, gbkSpecialSize / 3};
    static const DoubleByte gb2312{gb2312Single, gb2312TwoByte, gb2312Special, gb2312SpecialSize / 3};
    static const DoubleByte big5{big5Single, big5TwoByte, big5Special, big5SpecialSize / 3};
    static const DoubleByte hkscs{big5hkscsSingle, big5hkscsTwoByte, big5hkscsSpecial,
                                  big5hkscsSpecialSize / 3};
    switch (source) {
    case Source::Gbk: return gbk;
    case Source::Gb2312: return gb2312;
    case Source::Big5: return big5;
    default: return hkscs;
    }
}

// One character of a double-byte charset at `i`: its byte length, 0 when invalid or cut off.
// Most codes stand for one BMP character; a few for one beyond it or for two.
int decodeDoubleByte(const DoubleByte& table, std::string_view in, size_t i, char32_t out[2], int& count) {
    const unsigned char c = in[i];
    count = 1;
    if (c < 0x80) {
        out[0] = c;
        return 1;
    }
    if (const uint32_t single = table.single[c - 0x80]) {
        out[0] = single;
        return 1;
    }
    if (c < 0x81 || c > 0xFE || i + 1 >= in.size()) return 0;
    const unsigned char d = in[i + 1];
    if (d < 0x40 || d > 0xFE) return 0;
    const uint32_t index = (c - 0x81) * 191u + (d - 0x40);
    if (const uint16_t cp = table.twoByte[index]) {
        out[0] = cp;
        return 2;
    }
    const uint32_t* begin = table.special;
    size_t low = 0, high = table.specialTriples;
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (begin[3 * mid] < index)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == table.specialTriples || begin[3 * low] != index) return 0;
    out[0] = begin[3 * low + 1];
    out[1] = begin[3 * low + 2];
    count = out[1] ? 2 : 1;
    return 2;
}

// One UTF-16 character at `i`: 2 or 4 bytes, 0 for a lone surrogate or a cut-off unit.
int decodeUtf16(std::string_view in, size_t i, bool bigEndian, char32_t& cp) {
    auto unit = [&](size_t at) -> char32_t {
        const auto a = static_cast<unsigned char>(in[at]), b = static_cast<unsigned char>(in[at + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    if (i + 2 > in.size()) return 0;
    const char32_t first = unit(i);
    if (first < 0xD800 || first > 0xDFFF) {
        cp = first;
        return 2;
    }
    if (first >= 0xDC00 || i + 4 > in.size()) return 0;
    const char32_t second = unit(i + 2);
    if (second < 0xDC00 || second > 0xDFFF) return 0;
    cp = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    return 4;
}

// Writes the GB18030 form of `cp` at `p` as iconv writes it and returns the end; nullptr when
// GB18030 cannot write it. A few characters beyond the BMP have a two-byte code, which iconv
// prefers to their four-byte one.
char* writeGb18030(char* p, char32_t cp) {
    if (cp >= 0x10000) {
        const uint32_t* pairs = tables::gb18030TwoByteWideBack;
        for (size_t i = 0; i + 1 < tables::gb18030TwoByteWideBackSize; i += 2) {
            if (pairs[i] != cp) continue;
            *p++ = static_cast<char>(pairs[i + 1] >> 8);
            *p++ = static_cast<char>(pairs[i + 1] & 0xFF);
            return p;
        }
    }
    return gb18030::writeChar(p, cp);
}

// Converts `input` from `source` to GB18030. An unreadable sequence, or a character GB18030
// cannot write, fails the whole conversion; with `lenient` it becomes "?" instead and the
// reading goes on at the next byte, as with iconv.
std::optional<std::string> tableToGb18030(std::string_view input, Source source, bool lenient) {
    if (source == Source::Utf8) return gb18030::fromUtf8(input, lenient);
    size_t i = 0;
    bool bigEndian = source == Source::Utf16BE;
    if (source == Source::Utf16 && input.size() >= 2) {
        // A byte-order mark decides; without one the text is little-endian, as iconv reads it.
        const auto a = static_cast<unsigned char>(input[0]), b = static_cast<unsigned char>(input[1]);
        if ((a == 0xFE && b == 0xFF) || (a == 0xFF && b == 0xFE)) {
            bigEndian = a == 0xFE;
            i = 2;
        }
    }
    const bool utf16 = source == Source::Utf16 || source == Source::Utf16LE || source == Source::Utf16BE;
    const DoubleByte* table = utf16 || source == Source::Gb18030 ? nullptr : &doubleByte(source);
    // The worst case: a character of two UTF-16 or GB18030 bytes takes four bytes; a code of
    // a double-byte charset may stand for two such characters, and one high byte for one.
    std::string out(input.size() * (table ? 4 : 2) + 16, '\0');
    char* p = out.data();
    while (i < input.size()) {
        if (!utf16 && static_cast<unsigned char>(input[i]) < 0x80) {
            // ASCII is the same in every charset here but UTF-16.
            do {
                *p++ = input[i++];
            } while (i < input.size() && static_cast<unsigned char>(input[i]) < 0x80);
            continue;
        }
        char32_t points[2] = {0, 0};
        int count = 1;
        int used = 0;
        if (utf16)
            used = decodeUtf16(input, i, bigEndian, points[0]);
        else if (!table)
            used = gb18030::decodeChar(input, i, points[0]);
        else
            used = decodeDoubleByte(*table, input, i, points, count);
        char* end = used > 0 ? p : nullptr;
        for (int k = 0; end && k < count; ++k)
            end = writeGb18030(end, points[k]);
        if (end) {
            p = end;
            i += static_cast<size_t>(used);
            continue;
        }
        if (!lenient) return std::nullopt;
        *p++ = '?';
        ++i;
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

#if LILAN_HAVE_ICONV
// iconv descriptors are costly to open and not thread-safe: keep one per thread and pair.
class Converter {
public:
    Converter(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `input`; an invalid or incomplete sequence fails the whole conversion, unless
    // `lenient`, where it becomes "?" and the byte is skipped.
    std::optional<std::string> run(std::string_view input, bool lenient) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr); // reset the shift state
        std::string out;
        out.resize(input.size() * 2 + 16);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        size_t written = 0;
        while (inLeft > 0) {
            char* dst = out.data() + written;
            size_t outLeft = out.size() - written;
            const size_t r = iconv(cd_, &in, &inLeft, &dst, &outLeft);
            written = out.size() - outLeft;
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else if (lenient && (errno == EILSEQ || errno == EINVAL)) {
                out.resize(std::max(out.size(), written + 1));
                out[written++] = '?';
                ++in;
                --inLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            } else {
                return std::nullopt;
            }
        }
        // Flush any pending shift state.
        for (;;) {
            char* dst = out.data() + written;
            size_t outLeft = out.size() - written;
            if (iconv(cd_, nullptr, nullptr, &dst, &outLeft) != static_cast<size_t>(-1)) {
                written = out.size() - outLeft;
                break;
            }
            if (errno != E2BIG) break;
            out.resize(out.size() * 2);
        }
        out.resize(written);
        return out;
    }

private:
    iconv_t cd_;
};

Converter& converter(const char* from, const char* to) {
    // A handful of pairs are ever used; a linear scan without allocation beats a map here,
    // since conversions run for every group of every match.
    struct Slot {
        std::string from, to;
        std::unique_ptr<Converter> converter;
    };
    thread_local std::vector<Slot> slots;
    for (Slot& slot : slots) {
        if (slot.from == from && slot.to == to) return *slot.converter;
    }
    slots.push_back({from, to, std::make_unique<Converter>(from, to)});
    return *slots.back().converter;
}
#endif

// The conversions the program needs go through the generated tables: everything it reads
// into local text, and local text to UTF-8. Other pairs are left to the system's iconv,
// where there is one.
std::optional<std::string> fastPath(std::string_view input, const char* from, const char* to, bool lenient,
                                    bool& handled) {
    handled = true;
    if (std::strcmp(from, "UTF-8") == 0 && std::strcmp(to, "GB18030") == 0)
        return gb18030::fromUtf8(input, lenient);
    if (std::strcmp(from, "GB18030") == 0 && std::strcmp(to, "UTF-8") == 0)
        return gb18030::toUtf8(input, lenient);
    if (sameName(to, "GB18030")) {
        if (const auto source = sourceNamed(from)) return tableToGb18030(input, *source, lenient);
    }
    handled = false;
    return std::nullopt;
}

} // namespace

std::optional<std::string> convertStrict(std::string_view input, const char* from, const char* to) {
    if (input.empty()) return std::string();
    bool handled = false;
    auto fast = fastPath(input, from, to, false, handled);
    if (handled) return fast;
#if LILAN_HAVE_ICONV
    Converter& c = converter(from, to);
    if (!c.ok()) return std::nullopt;
    return c.run(input, false);
#else
    return std::nullopt;
#endif
}

std::string convertLenient(std::string_view input, const char* from, const char* to) {
    if (input.empty()) return {};
    bool handled = false;
    auto fast = fastPath(input, from, to, true, handled);
    if (handled) return fast.value_or(std::string());
#if LILAN_HAVE_ICONV
    Converter& c = converter(from, to);
    if (!c.ok()) return std::string(input);
    return c.run(input, true).value_or(std::string());
#else
    return std::string(input); // a charset unknown here, as iconv would not know it either
#endif
}

Text fromUtf8(std::string_view utf8) {
    return gb18030::fromUtf8(utf8, true).value_or(Text());
}

std::string toUtf8(std::string_view local) {
    return gb18030::toUtf8(local, true).value_or(std::string());
}

} // namespace lilan
