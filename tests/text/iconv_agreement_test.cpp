// The generated conversion tables held to the C library's iconv, which they were made from.
// Built where the system has iconv (Linux), not on Windows.
#include <cctype>
#include <cerrno>
#include <gtest/gtest.h>
#include <iconv.h>

#include "text/encoding.h"
#include "text/gb18030.h"

using namespace lilan;

namespace {

// One converter of the C library, used character by character.
class Iconv {
public:
    Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid()) iconv_close(cd_);
    }
    Iconv& operator=(Iconv&& other) noexcept {
        std::swap(cd_, other.cd_);
        return *this;
    }
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    std::optional<std::string> operator()(const std::string& in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* src = const_cast<char*>(in.data());
        char* dst = out;
        size_t srcLeft = in.size(), dstLeft = sizeof out;
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
            return std::nullopt;
        return std::string(out, sizeof out - dstLeft);
    }

private:
    iconv_t cd_;
};

// The C library's lenient reading, as the program did it before it had tables: an
// unreadable byte becomes "?" and the reading goes on at the next byte.
std::string iconvLenient(const std::string& input, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    std::string out;
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    while (inLeft > 0) {
        char buffer[64];
        char* dst = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        out += '?';
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

} // namespace

// The table-driven converter and its shortcuts must give what the C library gives, for
// every character of the BMP and a sample beyond it, in both directions; and whole texts
// must convert as their characters do.
TEST(Encoding, TableConversionAgreesWithIconv) {
    Iconv toGb("UTF-8", "GB18030"), toUtf("GB18030", "UTF-8");
    ASSERT_TRUE(toGb.valid() && toUtf.valid());
    std::string allUtf8, allGb;
    int checked = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 0x3FF) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        char buffer[4];
        const std::string utf8(buffer, static_cast<size_t>(gb18030::writeUtf8(buffer, cp) - buffer));
        const auto expected = toGb(utf8);
        const auto gb = gb18030::fromUtf8(utf8, false);
        ASSERT_EQ(gb, expected) << std::hex << static_cast<uint32_t>(cp);
        if (!expected) continue;
        ASSERT_EQ(gb18030::toUtf8(*expected, false), toUtf(*expected))
            << std::hex << static_cast<uint32_t>(cp);
        allUtf8 += utf8 + "a";
        allGb += *expected + "a";
        ++checked;
    }
    EXPECT_GT(checked, 60000);
    EXPECT_TRUE(gb18030::fromUtf8(allUtf8, false) == allGb);
    EXPECT_TRUE(gb18030::toUtf8(allGb, false) == allUtf8);
}

// Every charset the program reads into local text goes through the generated tables; each
// must read every one- and two-byte sequence (and a character after it) as iconv reads it,
// strictly and leniently.
class TableCharset : public ::testing::TestWithParam<const char*> {};

TEST_P(TableCharset, AgreesWithIconvOnEveryShortSequence) {
    Iconv reference(GetParam(), "GB18030");
    ASSERT_TRUE(reference.valid());
    for (int first = 0x00; first <= 0xFF; ++first) {
        for (int second = 0x00; second <= 0xFF; ++second) {
            for (const std::string& after : {std::string(), std::string("a\0", 2)}) {
                const std::string bytes =
                    std::string{static_cast<char>(first), static_cast<char>(second)} + after;
                // iconv's UTF-16 reader remembers the byte order it saw in an earlier text;
                // each text here stands alone.
                if (std::string(GetParam()) == "UTF-16") reference = Iconv(GetParam(), "GB18030");
                ASSERT_EQ(convertStrict(bytes, GetParam(), "GB18030"), reference(bytes))
                    << std::hex << first << " " << second << " +" << after.size();
            }
        }
    }
}

TEST_P(TableCharset, LenientReadingSkipsWhatIconvSkips) {
    // Mixed text with bytes no charset here can read, cut off at the end.
    const std::string bytes = std::string("ab\xA4\x40\xFF\x80\xA1\xA1\x88\x62\x81\x30\x81\x30", 14) +
                              std::string("\x00\xD8\x41\x00\x3D\xD8\x00\xDE\xFE", 9);
    for (size_t length = 0; length <= bytes.size(); ++length) {
        const std::string part = bytes.substr(0, length);
        EXPECT_EQ(convertLenient(part, GetParam(), "GB18030"), iconvLenient(part, GetParam(), "GB18030"))
            << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Charsets, TableCharset,
                         ::testing::Values("UTF-16LE", "UTF-16BE", "UTF-16", "GB18030", "GBK", "GB2312",
                                           "BIG5", "BIG5-HKSCS", "utf-8", "big5"),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : std::string(info.param))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name +
                                    (std::islower(static_cast<unsigned char>(info.param[0])) ? "Lower" : "");
                         });

// UTF-16 reads a byte-order mark at the start and is big-endian without one.
TEST(Encoding, Utf16ByteOrderMark) {
    for (const std::string& bytes : {std::string("\xFF\xFE\x2D\x4E", 4), std::string("\xFE\xFF\x4E\x2D", 4),
                                     std::string("\x4E\x2D", 2), std::string("\xFF\xFE", 2)}) {
        Iconv fresh("UTF-16", "GB18030");
        EXPECT_EQ(convertStrict(bytes, "UTF-16", "GB18030"), fresh(bytes)) << bytes.size();
    }
}
