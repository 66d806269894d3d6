#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/shuffle.h"
#include "support/memory_form.h"
#include "support/printers.h"

using namespace lilan;
using lilan::testing::RecordingPlatform;

TEST(DrawPool, DrawsEachValueOncePerCycle) {
    DrawPool pool;
    for (int round = 0; round < 20; ++round) {
        std::set<int> cycle;
        for (int i = 0; i < 5; ++i)
            cycle.insert(pool.drawWithoutRepeat(1, 5));
        EXPECT_EQ(cycle, (std::set<int>{1, 2, 3, 4, 5}));
    }
    EXPECT_EQ(pool.drawWithoutRepeat(0, 0), 0);
    // Two values: every pair of draws in a cycle differs.
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(pool.drawWithoutRepeat(1, 2), pool.drawWithoutRepeat(1, 2));
}

TEST(Shuffle, MixesFieldsFromTheSnapshotOnly) {
    RecordingPlatform platform;
    DrawPool pool;
    CommentList empty;
    shuffleCommentFields(empty, pool);
    EXPECT_TRUE(empty.empty());

    CommentList one{{"n", "r", "c"}};
    shuffleCommentFields(one, pool);
    EXPECT_EQ(one, (CommentList{{"n", "r", "c"}}));

    // Seven records whose fields name their index. The 21 draws fall into three whole cycles
    // of 1..7, so every index is drawn exactly three times over the three fields of all
    // records, provided every value is read from the snapshot: a shuffle that read the list
    // it is rewriting would hand out values already moved, and some index would be drawn a
    // different number of times. Several rounds make a lucky order of draws irrelevant.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CommentList list;
        for (int i = 0; i < 7; ++i)
            list.push_back({"n" + std::to_string(i), "r" + std::to_string(i), "c" + std::to_string(i)});
        platform.eventCalls = 0;
        shuffleCommentFields(list, pool);
        EXPECT_EQ(platform.eventCalls, 7);

        std::map<std::string, int> drawn;
        for (const CommentRecord& r : list) {
            ASSERT_EQ(r.region[0], 'r');
            ASSERT_EQ(r.nickname[0], 'n');
            ASSERT_EQ(r.content[0], 'c');
            for (const Text* field : {&r.region, &r.nickname, &r.content})
                ++drawn[field->substr(1)];
        }
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(drawn[std::to_string(i)], 3) << "index " << i;
        // The first cycle's first seven draws give the regions of records 1 and 2 and 3
        // (draws 1, 4 and 7): three different values.
        EXPECT_EQ((std::set<Text>{list[0].region, list[1].region, list[2].region}).size(), 3u);
    }
}

// Every comment that went into the shuffle is harvested with the record it stood in: the ids
// stay where they were, whatever fields moved.
TEST(Shuffle, EachRecordKeepsItsId) {
    RecordingPlatform platform;
    DrawPool pool;
    CommentList list;
    for (int i = 0; i < 7; ++i)
        list.push_back({"n" + std::to_string(i), "r" + std::to_string(i), "c" + std::to_string(i),
                        "id" + std::to_string(i)});
    const CommentList before = list;
    shuffleCommentFields(list, pool);
    ASSERT_NE(list, before) << "the fields were mixed";
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].id, before[i].id);
}
