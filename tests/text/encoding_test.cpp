/*
 * Checks conversion between UTF-8 and GB18030. Strict conversion gives nothing when any sequence
 * is bad or incomplete, or when the charset is unknown. Lenient conversion puts "?" in place of
 * each unreadable byte. Results must not change where conversion moves from short to long texts.
 */
#include <gtest/gtest.h>

#include "text/encoding.h"
#include "text/gb18030.h"

using namespace lilan;

TEST(Encoding, StrictConversionFailsWholeOnOneBadSequence) {
    EXPECT_EQ(convertStrict("\xE4\xB8\xAD", "UTF-8", "GB18030"), std::optional<std::string>("\xD6\xD0"));
    EXPECT_EQ(convertStrict("a\xD6\xD0", "UTF-8", "GB18030"), std::nullopt);
    EXPECT_EQ(convertStrict("\xE4\xB8", "UTF-8", "GB18030"), std::nullopt); // incomplete
    EXPECT_EQ(convertStrict("", "UTF-8", "GB18030"), std::optional<std::string>(""));
    EXPECT_EQ(convertStrict("x", "NO-SUCH-CHARSET", "GB18030"), std::nullopt);
}

TEST(Encoding, LenientConversionMarksUnreadableBytes) {
    EXPECT_EQ(convertLenient("a\xFF"
                             "b",
                             "UTF-8", "GB18030"),
              "a?b");
    EXPECT_EQ(fromUtf8("中"), "\xD6\xD0");
    EXPECT_EQ(toUtf8("\xD6\xD0"), "中");
    // Characters outside GBK survive as GB18030 four-byte sequences.
    EXPECT_EQ(toUtf8(fromUtf8("😀")), "😀");
}

// Short texts are converted on the stack and long ones on the heap; the edge between them
// must lose nothing.
TEST(Encoding, ConversionAroundTheShortTextLimit) {
    // Lengths 240 to 270 lie on both sides of the short-text limit, and the tail of ascii % 7
    // letters varies the end. For example, 256 gives 256 a's, six bytes of "中文" and 4 b's.
    for (size_t ascii = 240; ascii <= 270; ++ascii) {
        const std::string utf8 = std::string(ascii, 'a') + "中文" + std::string(ascii % 7, 'b');
        const std::string local = std::string(ascii, 'a') + "\xD6\xD0\xCE\xC4" + std::string(ascii % 7, 'b');
        EXPECT_EQ(fromUtf8(utf8), local) << ascii;
        EXPECT_EQ(toUtf8(local), utf8) << ascii;
    }
    // A 300-byte text ending in a cut sequence takes the long path and must still fail as a whole.
    EXPECT_EQ(gb18030::fromUtf8(std::string(300, 'x') + "\xE4\xB8", false), std::nullopt);
    EXPECT_EQ(gb18030::toUtf8(std::string(300, 'x') + "\xD6", false), std::nullopt);
}
