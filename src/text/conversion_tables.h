// The conversion tables the build generates (src/text/generator/make_tables.cpp) from the
// build machine's iconv. Two-byte codes are counted as (lead - 0x81) * 191 + (trail - 0x40);
// a 0 in a two-byte table means "no BMP character here": the code is either invalid or listed
// among the special ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lilan::tables {

// Consecutive keys mapping to consecutive values: `first` + k maps to `target` + k.
struct Run {
    uint32_t first;
    uint32_t count;
    uint32_t target;
};

// GB18030.
extern const uint16_t gb18030TwoByte[];
extern const size_t gb18030TwoByteSize;
extern const uint32_t gb18030TwoByteWide[]; // (index, code point beyond the BMP) pairs
extern const size_t gb18030TwoByteWideSize;
// (code point, two-byte code) pairs: characters beyond the BMP that iconv writes as two bytes
// (the linear four-byte form of gb18030::writeChar stands for them too).
extern const uint32_t gb18030TwoByteWideBack[];
extern const size_t gb18030TwoByteWideBackSize;
extern const uint32_t gb18030OneWay[]; // indexes that read as a character written another way
extern const size_t gb18030OneWaySize;
extern const Run gb18030FourByteDecode[]; // four-byte index (from 81 30 81 30) to code point
extern const size_t gb18030FourByteDecodeSize;
extern const Run gb18030FourByteEncode[]; // BMP code point to four-byte index
extern const size_t gb18030FourByteEncodeSize;
extern const uint32_t gb18030OtherEncode[]; // (code point, bytes big-endian, length) triples
extern const size_t gb18030OtherEncodeSize;

// The double-byte charsets read into Unicode: 128 high single bytes (0 when not a character
// by itself), the two-byte table, and (index, first, second or 0) triples for the codes that
// stand for a character beyond the BMP or for two characters.
#define LILAN_DOUBLE_BYTE_TABLES(name)                                                                       \
    extern const uint32_t name##Single[];                                                                    \
    extern const size_t name##SingleSize;                                                                    \
    extern const uint16_t name##TwoByte[];                                                                   \
    extern const size_t name##TwoByteSize;                                                                   \
    extern const uint32_t name##Special[];                                                                   \
    extern const size_t name##SpecialSize;
LILAN_DOUBLE_BYTE_TABLES(gbk)
LILAN_DOUBLE_BYTE_TABLES(gb2312)
LILAN_DOUBLE_BYTE_TABLES(big5)
LILAN_DOUBLE_BYTE_TABLES(big5hkscs)
#undef LILAN_DOUBLE_BYTE_TABLES

} // namespace lilan::tables
