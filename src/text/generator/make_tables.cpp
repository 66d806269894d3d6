// Writes the conversion tables of the program (src/text/conversion_tables.h) as a C++ source
// file. It runs once per build, on the build machine, and asks that machine's iconv (glibc)
// for every code: so the program converts exactly as iconv does, yet needs no iconv where it
// runs (Windows has no GB18030 code page of its own to fall back on).
//
//   make_tables OUTPUT.cpp
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iconv.h>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kLeadFirst = 0x81, kLeadLast = 0xFE;
constexpr int kTrailFirst = 0x40, kTrailLast = 0xFE;
constexpr int kTrails = kTrailLast - kTrailFirst + 1;
constexpr int kPairs = (kLeadLast - kLeadFirst + 1) * kTrails;

int pairIndex(int lead, int trail) {
    return (lead - kLeadFirst) * kTrails + (trail - kTrailFirst);
}

// One whole conversion to UTF-32 code points; nullopt when iconv refuses any of it.
class Decoder {
public:
    explicit Decoder(const char* from) : cd_(iconv_open("UTF-32LE", from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            std::cerr << "make_tables: iconv cannot read " << from << "\n";
            std::exit(1);
        }
    }
    ~Decoder() { iconv_close(cd_); }
    std::optional<std::vector<char32_t>> operator()(const std::string& in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        unsigned char out[64];
        char* src = const_cast<char*>(in.data());
        char* dst = reinterpret_cast<char*>(out);
        size_t srcLeft = in.size(), dstLeft = sizeof out;
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
            return std::nullopt;
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return std::nullopt;
        std::vector<char32_t> points;
        for (size_t i = 0; i + 4 <= sizeof out - dstLeft; i += 4)
            points.push_back(out[i] | (out[i + 1] << 8) | (out[i + 2] << 16) | (char32_t(out[i + 3]) << 24));
        return points;
    }

private:
    iconv_t cd_;
};

// GB18030 bytes of one code point; empty when iconv cannot write it.
class GbEncoder {
public:
    GbEncoder() : cd_(iconv_open("GB18030", "UTF-32LE")) {}
    ~GbEncoder() { iconv_close(cd_); }
    std::string operator()(char32_t cp) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                               static_cast<unsigned char>(cp >> 16), static_cast<unsigned char>(cp >> 24)};
        char out[16];
        char* src = reinterpret_cast<char*>(in);
        char* dst = out;
        size_t srcLeft = 4, dstLeft = sizeof out;
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return {};
        return std::string(out, sizeof out - dstLeft);
    }

private:
    iconv_t cd_;
};

// The four-byte codes of GB18030 counted from 81 30 81 30.
uint32_t fourByteIndex(int a, int b, int c, int d) {
    return ((uint32_t(a - 0x81) * 10 + uint32_t(b - 0x30)) * 126 + uint32_t(c - 0x81)) * 10 +
           uint32_t(d - 0x30);
}
std::string fourByteCode(uint32_t index) {
    std::string code(4, '\0');
    code[3] = static_cast<char>(0x30 + index % 10), index /= 10;
    code[2] = static_cast<char>(0x81 + index % 126), index /= 126;
    code[1] = static_cast<char>(0x30 + index % 10), index /= 10;
    code[0] = static_cast<char>(0x81 + index);
    return code;
}

struct Run {
    uint32_t first; // of the counted side
    uint32_t count;
    uint32_t target; // what `first` maps to; the rest follow one by one
};

void addToRuns(std::vector<Run>& runs, uint32_t key, uint32_t value) {
    if (!runs.empty()) {
        Run& last = runs.back();
        if (key == last.first + last.count && value == last.target + last.count) {
            ++last.count;
            return;
        }
    }
    runs.push_back({key, 1, value});
}

class Writer {
public:
    explicit Writer(std::ostream& out) : out_(out) {}

    template <typename T> void array(const char* type, const char* name, const std::vector<T>& values) {
        out_ << "extern const " << type << " " << name << "[] = {";
        for (size_t i = 0; i < values.size(); ++i)
            out_ << (i % 24 == 0 ? "\n" : "") << static_cast<uint64_t>(values[i]) << ",";
        if (values.empty()) out_ << "0";
        out_ << "\n};\n";
        out_ << "extern const size_t " << name << "Size = " << values.size() << ";\n\n";
    }
    void runs(const char* name, const std::vector<Run>& values) {
        out_ << "extern const Run " << name << "[] = {";
        for (size_t i = 0; i < values.size(); ++i)
            out_ << (i % 6 == 0 ? "\n" : "") << "{" << values[i].first << "," << values[i].count << ","
                 << values[i].target << "},";
        if (values.empty()) out_ << "{0,0,0}";
        out_ << "\n};\n";
        out_ << "extern const size_t " << name << "Size = " << values.size() << ";\n\n";
    }

private:
    std::ostream& out_;
};

// GB18030: the two-byte codes as a table, the four-byte codes below the linear range as runs,
// and what the encoder must do differently from reversing them.
void writeGb18030(Writer& w) {
    Decoder decode("GB18030");
    GbEncoder encode;

    std::vector<uint16_t> twoByte(kPairs, 0);
    std::vector<uint32_t> wide;     // pairs of (index, code point) beyond the BMP
    std::vector<uint32_t> wideBack; // pairs of (code point, two-byte code) iconv writes so
    std::vector<uint32_t> oneWay;   // indexes whose character iconv writes some other way
    std::vector<bool> hasTwoByte(0x10000, false);
    for (int lead = kLeadFirst; lead <= kLeadLast; ++lead) {
        for (int trail = kTrailFirst; trail <= kTrailLast; ++trail) {
            if (trail == 0x7F) continue;
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const auto points = decode(code);
            if (!points || points->size() != 1) continue;
            const char32_t cp = (*points)[0];
            const int index = pairIndex(lead, trail);
            if (cp < 0x10000) {
                twoByte[index] = static_cast<uint16_t>(cp);
            } else {
                wide.push_back(static_cast<uint32_t>(index));
                wide.push_back(cp);
                if (encode(cp) == code)
                    wideBack.insert(wideBack.end(), {cp, static_cast<uint32_t>(lead << 8 | trail)});
            }
            if (cp < 0x10000 && encode(cp) == code)
                hasTwoByte[cp] = true;
            else if (cp < 0x10000)
                oneWay.push_back(static_cast<uint32_t>(index));
        }
    }

    // Four-byte codes outside the linear stretch beyond the BMP (leads 90..E3).
    std::vector<Run> fourDecode;
    for (int a = 0x81; a <= 0xFE; ++a) {
        if (a >= 0x90 && a <= 0xE3) continue;
        for (int b = 0x30; b <= 0x39; ++b)
            for (int c = 0x81; c <= 0xFE; ++c)
                for (int d = 0x30; d <= 0x39; ++d) {
                    const std::string code{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                           static_cast<char>(d)};
                    const auto points = decode(code);
                    if (points && points->size() == 1)
                        addToRuns(fourDecode, fourByteIndex(a, b, c, d), (*points)[0]);
                }
    }

    // BMP characters without a two-byte code: their four-byte codes as runs; anything else
    // iconv does (another two-byte code, or nothing at all) is listed one by one.
    std::vector<Run> fourEncode;
    std::vector<uint32_t> otherEncode; // (code point, bytes as a big-endian number, length)
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || hasTwoByte[cp]) continue;
        const std::string bytes = encode(cp);
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        if (bytes.size() == 4 && b[1] >= 0x30 && b[1] <= 0x39) {
            addToRuns(fourEncode, cp, fourByteIndex(b[0], b[1], b[2], b[3]));
        } else {
            uint32_t packed = 0;
            for (unsigned char byte : bytes)
                packed = (packed << 8) | byte;
            otherEncode.insert(otherEncode.end(), {cp, packed, static_cast<uint32_t>(bytes.size())});
        }
    }
    // Check the four-byte runs back: the code must read as the character again.
    for (const Run& run : fourEncode)
        for (uint32_t k = 0; k < run.count; ++k) {
            const auto back = decode(fourByteCode(run.target + k));
            if (!back || back->size() != 1 || (*back)[0] != run.first + k) {
                std::cerr << "make_tables: four-byte code of U+" << std::hex << run.first + k
                          << " reads back wrong\n";
                std::exit(1);
            }
        }

    w.array("uint16_t", "gb18030TwoByte", twoByte);
    w.array("uint32_t", "gb18030TwoByteWide", wide);
    w.array("uint32_t", "gb18030TwoByteWideBack", wideBack);
    w.array("uint32_t", "gb18030OneWay", oneWay);
    w.runs("gb18030FourByteDecode", fourDecode);
    w.runs("gb18030FourByteEncode", fourEncode);
    w.array("uint32_t", "gb18030OtherEncode", otherEncode);
}

// A double-byte charset read into Unicode: high single bytes, the two-byte codes as a table
// of BMP characters, and the codes that stand for a character beyond the BMP or for two.
void writeDoubleByte(Writer& w, const char* charset, const std::string& name) {
    Decoder decode(charset);
    std::vector<uint32_t> single(128, 0);
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const auto points = decode(std::string(1, static_cast<char>(byte)));
        if (points && points->size() == 1) single[byte - 0x80] = (*points)[0];
    }
    std::vector<uint16_t> twoByte(kPairs, 0);
    std::vector<uint32_t> special; // (index, first, second or 0)
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0x00; trail <= 0xFF; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const auto points = decode(code);
            if (!points || points->empty()) continue;
            if (single[lead - 0x80] != 0) continue; // a single byte, then the next character
            const bool inTable =
                lead >= kLeadFirst && lead <= kLeadLast && trail >= kTrailFirst && trail <= kTrailLast;
            if (!inTable || points->size() > 2) {
                std::cerr << "make_tables: " << charset << " code " << std::hex << lead << " " << trail
                          << " lies outside the table's shape\n";
                std::exit(1);
            }
            const int index = pairIndex(lead, trail);
            if (points->size() == 1 && (*points)[0] < 0x10000 && (*points)[0] != 0) {
                twoByte[index] = static_cast<uint16_t>((*points)[0]);
            } else {
                special.insert(special.end(), {static_cast<uint32_t>(index), (*points)[0],
                                               points->size() == 2 ? (*points)[1] : 0});
            }
        }
    }
    w.array("uint32_t", (name + "Single").c_str(), single);
    w.array("uint16_t", (name + "TwoByte").c_str(), twoByte);
    w.array("uint32_t", (name + "Special").c_str(), special);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_tables OUTPUT.cpp\n";
        return 2;
    }
    std::ostringstream text;
    text << "// Generated by src/text/generator/make_tables.cpp from the build machine's iconv.\n"
            "// Do not edit: the build writes it again.\n"
            "#include \"text/conversion_tables.h\"\n\n"
            "namespace lilan::tables {\n\n";
    Writer w(text);
    writeGb18030(w);
    writeDoubleByte(w, "GBK", "gbk");
    writeDoubleByte(w, "GB2312", "gb2312");
    writeDoubleByte(w, "BIG5", "big5");
    writeDoubleByte(w, "BIG5-HKSCS", "big5hkscs");
    text << "} // namespace lilan::tables\n";

    // Written through a temporary name, so that an interrupted run leaves no half file.
    const std::string target = argv[1], temporary = target + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text.str();
        if (!out) return 1;
    }
    return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : 1;
}
