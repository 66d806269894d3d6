// The in-memory set of a thread's known ids: numbers in a flat table, other ids as text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "record/known_ids.h"

namespace lilan::testing {
namespace {

// Many numbers, many of them crowding the same slots, then every third taken out again:
// what is left must still be found, and nothing taken out may be.
TEST(KnownIds, FindsExactlyWhatIsLeftAfterManyInsertsAndErasures) {
    record::KnownIds known;
    std::set<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        // Ids as the service counts them, and ids that are multiples of a large power of two,
        // whose products with the table's multiplier share their low bits.
        const std::string id =
            std::to_string(i % 2 == 0 ? 6900000000000000000ULL + i : (uint64_t{1} << 40) * i);
        EXPECT_TRUE(known.insert(id)) << id;
        EXPECT_FALSE(known.insert(id)) << id;
        expected.insert(id);
    }
    int n = 0;
    for (auto it = expected.begin(); it != expected.end();) {
        if (n++ % 3 == 0) {
            known.erase(*it);
            EXPECT_FALSE(known.containsLocal(*it)) << *it;
            it = expected.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::string& id : expected)
        EXPECT_TRUE(known.containsLocal(id)) << id;
}

TEST(KnownIds, TellsIdsThatOnlyLookAlikeApart) {
    record::KnownIds known;
    ASSERT_TRUE(known.insert("0"));
    ASSERT_TRUE(known.insert("42"));
    ASSERT_TRUE(known.insert("9999999999999999999"));
    ASSERT_TRUE(known.insert("abc"));
    ASSERT_TRUE(known.insert("评论"));
    struct Case {
        const char* id;
        bool known;
    };
    const Case cases[] = {
        {"0", true},
        {"00", false}, // a leading zero makes another id
        {"042", false},
        {"42", true},
        {"9999999999999999999", true},
        {"10000000000000000000", false}, // beyond what a number holds
        {"abc", true},
        {"ab", false},
        {"", false},
        {"\xc6\xc0\xc2\xdb", true}, // "评论" as local text
    };
    for (const Case& c : cases)
        EXPECT_EQ(known.containsLocal(c.id), c.known) << c.id;
    EXPECT_TRUE(known.insert("042")) << "kept as text beside 42";
    EXPECT_TRUE(known.containsLocal("042"));
    known.erase("42");
    EXPECT_TRUE(known.containsLocal("042"));
    EXPECT_FALSE(known.containsLocal("42"));
}

} // namespace
} // namespace lilan::testing
