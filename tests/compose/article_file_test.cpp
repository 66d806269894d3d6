// Article files appear whole or not at all: the temporary file, the ways it takes its name
// without replacing anything, the removal of leftovers, and a writer killed part-way.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "compose/article_file.h"
#include "os/system.h"
#include "support/memory_form.h"
#include "support/temp_folder.h"

namespace lilan {
namespace {

using testing::MemoryForm;
using testing::readBytes;
using testing::RecordingPlatform;
using testing::TempFolder;
using testing::writeBytes;
namespace fs = std::filesystem;

[[maybe_unused]] MemoryForm outputForm(const std::string& folder) {
    MemoryForm form;
    form.setText("编辑框保存文件夹", folder);
    form.set("编辑框文件扩展名", "htm");
    return form;
}

#ifndef _WIN32
// A process id that no process has: a child that has ended and been reaped.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}
#endif

std::string temporaryName(long pid, const char* tail = "AbC123") {
    return "lilan-digest-temp-" + std::to_string(pid) + "-" + tail + ".tmp";
}

// Every way, on every kind of name: a free one is taken with the whole content; a taken one
// (file, folder, link to nowhere) is refused and left as it was.
TEST(ArticlePlacement, EveryWayTakesOnlyAFreeName) {
    struct Way {
        const char* name;
        PlacementWay way;
    };
    const Way ways[] = {{"rename without replacing", PlacementWay::RenameNoReplace},
                        {"link, then unlink", PlacementWay::LinkThenUnlink},
                        {"reserve, then rename", PlacementWay::ReserveThenRename}};
    struct Target {
        const char* name;
        std::function<void(const fs::path&)> occupy; // nullptr: the name is free
    };
    const Target targets[] = {
        {"free name", nullptr},
        {"a file", [](const fs::path& p) { writeBytes(p, "old"); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
#ifndef _WIN32 // symbolic links need a privilege on Windows
        {"a link to nowhere", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); }},
#endif
    };
    for (const Way& way : ways) {
        for (const Target& target : targets) {
            SCOPED_TRACE(std::string(way.name) + " onto " + target.name);
            TempFolder temp;
            const fs::path temporary = temp / temporaryName(os::processId());
            const fs::path name = temp / "标题.htm";
            writeBytes(temporary, "whole article");
            if (target.occupy) target.occupy(name);

            const int result = placeWithoutReplacing(lilan::testing::utf8Of(temporary),
                                                     lilan::testing::utf8Of(name), way.way);

            if (!target.occupy) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(readBytes(name), "whole article");
                EXPECT_EQ(temp.names(), std::set<std::string>{"标题.htm"});
                continue;
            }
            EXPECT_EQ(result, EEXIST);
            EXPECT_EQ(readBytes(temporary), "whole article");
            if (fs::is_symlink(name)) {
                EXPECT_FALSE(fs::exists(temp / "nowhere"));
            } else if (fs::is_regular_file(name)) {
                EXPECT_EQ(readBytes(name), "old");
            } else {
                EXPECT_TRUE(fs::is_directory(name));
            }
        }
    }
}

TEST(ArticleLeftovers, OnlyFilesOfEndedProcessesAreRemoved) {
#ifdef _WIN32
    GTEST_SKIP() << "the id of an ended process comes from fork, which Windows lacks";
#else
    TempFolder temp;
    const pid_t ended = endedProcess();
    const std::string leftover = temporaryName(ended);
    const std::string live = temporaryName(os::processId());
    // Names that only look alike are the user's.
    const std::string notOurs[] = {"lilan-digest-temp-notes.txt", "temp-" + std::to_string(ended) + ".tmp",
                                   "标题.htm"};
    for (const std::string& name : {leftover, live})
        writeBytes(temp / name, "part");
    for (const std::string& name : notOurs)
        writeBytes(temp / name, "keep");

    EXPECT_EQ(removeLeftoverTemporaryFiles(temp.path()), 1);

    std::set<std::string> expected(std::begin(notOurs), std::end(notOurs));
    expected.insert(live);
    EXPECT_EQ(temp.names(), expected);
#endif
}

TEST(ArticleLeftovers, TheFirstArticleIntoAFolderRemovesThem) {
#ifdef _WIN32
    GTEST_SKIP() << "the id of an ended process comes from fork, which Windows lacks";
#else
    RecordingPlatform platform;
    TempFolder temp;
    writeBytes(temp / temporaryName(endedProcess()), "part");

    const ArticleFileOutcome outcome = writeArticleFile(outputForm(temp.path()), testing::gb("标题"), "body");

    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(temp.names(), std::set<std::string>{"标题.htm"});
    EXPECT_EQ(readBytes(temp / "标题.htm"), "body");
#endif
}

// A child writes large articles under one name, one after the other, and is killed at varied
// moments. Every article file it leaves is whole; a temporary file may be left, and the next
// writer into the folder removes it.
TEST(ArticleAtomicity, AWriterKilledPartWayLeavesNoHalfArticle) {
#ifdef _WIN32
    GTEST_SKIP() << "the writing child process comes from fork, which Windows lacks";
#else
    TempFolder temp;
    const std::string article = std::string(4 << 20, 'x') + "end";
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const std::string folder = temp.file("round" + std::to_string(round));
        fs::create_directory(folder);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const MemoryForm form = outputForm(folder);
            for (;;)
                writeArticleFile(form, testing::gb("标题"), article);
        }
        ::usleep(static_cast<useconds_t>(round * 2500));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        int leftovers = 0;
        for (const std::string& name : temp.names("round" + std::to_string(round))) {
            if (isTemporaryArticleName(name)) {
                ++leftovers;
                continue;
            }
            EXPECT_EQ(readBytes(fs::path(folder) / name).size(), article.size()) << name;
        }
        EXPECT_LE(leftovers, 1);
        EXPECT_EQ(removeLeftoverTemporaryFiles(folder), leftovers);
    }
#endif
}

} // namespace
} // namespace lilan
