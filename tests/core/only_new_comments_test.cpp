// Runs that take only new comments: each comment written once per output folder, however
// often the list is collected, however many addresses at once and whatever the shuffle does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "record/harvest_record.h"
#include "site_run_fixture.h"
#include "support/printers.h"
#include "text/encoding.h"

namespace lilan {
namespace {

using namespace lilan::testing;
namespace fs = std::filesystem;

class OnlyNewCommentsTest : public SiteRunTest {
protected:
    OnlyNewCommentsTest() {
        form.set("编辑框组合数", "10");
        form.set("编辑框模板", "#评论#\n");
        form.set("编辑框页数", "0");
        form.checked["选择框只采集新评论"] = true;
    }

    // Every comment line of every article in `folder`, with how often it stands there.
    static std::map<std::string, int> lines(const fs::path& folder) {
        std::map<std::string, int> found;
        if (!fs::exists(folder)) return found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::istringstream text(u8(readBytes(entry.path())));
            for (std::string line; std::getline(text, line);)
                ++found[line];
        }
        return found;
    }
    static size_t fileCount(const fs::path& folder) {
        if (!fs::exists(folder)) return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    // Addresses 1..n, thread 100·i with `count` comments each.
    void addresses(int n, int count) {
        std::string list;
        for (int i = 1; i <= n; ++i) {
            const std::string thread = std::to_string(i * 100);
            newsAddress("/a/n" + thread + ".htm", "新闻" + std::to_string(i), thread, count);
            list += "http://news.qq.com/a/n" + thread + ".htm\r\n";
        }
        writeBytes(listFile(), list);
    }
    std::string message() const { return platform.messages.empty() ? "" : u8(platform.messages.back().text); }
};

TEST_F(OnlyNewCommentsTest, ASecondRunOfTheSameListWritesNothing) {
    addresses(2, 25);
    collect();
    EXPECT_EQ(fileCount(out()), 6u); // 10 + 10 + 5 per address
    EXPECT_NE(message().find("另有 0 条评论此前已采集，未再写入。"), std::string::npos) << message();
    const auto first = lines(out());
    EXPECT_EQ(first.size(), 50u);

    collect();
    EXPECT_EQ(fileCount(out()), 6u);
    EXPECT_EQ(message().rfind("采集完成！共生成 0 篇文章！", 0), 0u) << message();
    EXPECT_NE(message().find("另有 50 条评论此前已采集，未再写入。"), std::string::npos) << message();
    // The requests are those of any run: every page is still read.
    int commentPages = 0;
    for (const auto& r : site.requests())
        commentPages += r.target.find("/comment?") != std::string::npos;
    EXPECT_EQ(commentPages, 2 * 2 * 3); // two runs, two threads, 20 + 5 and the empty page

    // With the box off a run is what it always was: everything again, and the summary
    // without a word of the record.
    form.checked["选择框只采集新评论"] = false;
    collect();
    EXPECT_EQ(fileCount(out()), 12u);
    EXPECT_EQ(message().find("此前已采集"), std::string::npos) << message();
}

TEST_F(OnlyNewCommentsTest, AThreadThatGrewGivesExactlyItsNewComments) {
    addresses(1, 25);
    collect();
    site.setThread("100", threadComments("新闻1100", 40, 100 * 100)); // 15 more, the first 25 as they were
    const auto before = lines(out());
    collect();
    const auto after = lines(out());
    ASSERT_EQ(after.size(), 40u);
    for (const auto& [line, count] : after) {
        EXPECT_EQ(count, 1) << line;
    }
    EXPECT_NE(message().find("另有 25 条评论此前已采集"), std::string::npos) << message();
    EXPECT_EQ(before.size(), 25u);
}

TEST_F(OnlyNewCommentsTest, AnotherFolderTakesEveryCommentAgain) {
    addresses(1, 12);
    collect();
    const fs::path first = out();
    form.texts["编辑框保存文件夹"] = fromUtf8(utf8Of(fs::path(temp.path()) / "另一个"));
    collect();
    EXPECT_EQ(lines(fs::path(temp.path()) / "另一个"), lines(first));
    EXPECT_EQ(lines(first).size(), 12u);
}

// With several addresses at once the record is read and written between addresses on the
// run's one thread: the result is that of one at a time, and a second run takes nothing.
TEST_F(OnlyNewCommentsTest, SeveralAtOnceWriteWhatOneAtATimeWrites) {
    addresses(6, 30);
    form.set("编辑框同时采集地址数", "3");
    collect();
    const auto atOnce = lines(out());
    collect();
    EXPECT_EQ(lines(out()), atOnce);

    form.set("编辑框同时采集地址数", "1");
    form.texts["编辑框保存文件夹"] = fromUtf8(utf8Of(fs::path(temp.path()) / "逐个"));
    collect();
    EXPECT_EQ(lines(fs::path(temp.path()) / "逐个"), atOnce);
    EXPECT_EQ(atOnce.size(), 180u);
}

// The shuffle moves nicknames, regions and contents between comments; every comment that
// went into it counts as harvested with the article its record went into, so a run after a
// shuffled one takes nothing, and a thread that grew gives only the words of its new ones.
TEST_F(OnlyNewCommentsTest, TheShuffleKeepsEachCommentOnce) {
    form.checked["选择框打乱"] = true;
    addresses(1, 25);
    collect();
    const auto first = lines(out());
    collect();
    EXPECT_EQ(lines(out()), first);

    site.setThread("100", threadComments("新闻1100", 40, 100 * 100));
    collect();
    std::map<std::string, int> added = lines(out());
    for (const auto& [line, count] : first)
        added[line] -= count;
    for (const auto& [line, count] : added) {
        if (count == 0) continue;
        // Only the words of comments 26 to 40.
        const int n = std::stoi(line.substr(line.find("评论第") + std::string("评论第").size()));
        EXPECT_GT(n, 25) << line;
    }
}

TEST_F(OnlyNewCommentsTest, APreviewRecordsNothing) {
    addresses(1, 12);
    form.checked["选择框预览"] = true;
    collect();
    EXPECT_EQ(fileCount(out()), 0u);
    form.checked["选择框预览"] = false;
    collect();
    EXPECT_EQ(lines(out()).size(), 12u);
}

// A record the run cannot rely on stops it before its first request, naming the file.
TEST_F(OnlyNewCommentsTest, ARecordThatCannotBeUsedStopsTheRunBeforeItStarts) {
    addresses(1, 12);
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    std::optional<HarvestRecordOpening> holder;
    const Case cases[] = {
        {"a file that is no record", [&] { writeBytes(toUtf8(recordPath()), "这不是数据库\r\n"); }},
        {"a record another run holds",
         [&] {
             fs::remove(os::toPath(toUtf8(recordPath())));
             holder = HarvestRecord::open(recordPath());
             ASSERT_TRUE(holder->record) << u8(holder->error);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        platform.messages.clear();
        site.reset();
        collect();
        EXPECT_TRUE(site.requests().empty());
        EXPECT_EQ(fileCount(out()), 0u);
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_NE(u8(platform.messages[0].text).find("栎岚文摘机.db"), std::string::npos) << message();
        EXPECT_EQ(u8(form.text("按钮开始采集")), "开始采集");
        addresses(1, 12); // the reset forgot the site's pages
    }
}

} // namespace
} // namespace lilan
