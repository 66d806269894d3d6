#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "os/files.h"
#include "support/temp_folder.h"

using namespace lilan;
using lilan::testing::readBytes;
using lilan::testing::TempFolder;
using lilan::testing::writeBytes;

namespace {

// Writes `bytes` into a new file through the layer and closes it; the error, 0 when none.
int writeNew(const std::string& path, std::string_view bytes,
             os::File::Mode mode = os::File::Mode::CreateNew) {
    os::File file;
    if (const int error = file.open(path, mode)) return error;
    if (const int error = file.write(bytes)) return error;
    if (const int error = file.sync()) return error;
    return file.close();
}

} // namespace

// Names with characters of every width reach the system whole: the standard library, told
// the same UTF-8 name, finds the same file.
TEST(OsFiles, NamesReachTheSystemWhole) {
    TempFolder folder;
    for (const std::string name : {"plain.txt", "栎岚文摘机.ini", "新闻 地址 😀.txt", "ÄÖÜ é.txt"}) {
        ASSERT_EQ(writeNew(folder.file(name), "content of " + name), 0) << name;
        EXPECT_TRUE(os::pathExists(folder.file(name))) << name;
        EXPECT_EQ(readBytes(folder / name), "content of " + name) << name;
        EXPECT_EQ(os::readFile(folder.file(name)), "content of " + name) << name;
        EXPECT_TRUE(folder.names().count(name)) << name;
    }
    EXPECT_FALSE(os::pathExists(folder.file("absent.txt")));
}

TEST(OsFiles, CreateNewNeverOverwrites) {
    TempFolder folder;
    const std::string path = folder.file("文章.txt");
    ASSERT_EQ(writeNew(path, "first"), 0);
    EXPECT_EQ(writeNew(path, "second"), EEXIST);
    EXPECT_EQ(readBytes(folder / "文章.txt"), "first");
    // Replacing mode empties what was there.
    ASSERT_EQ(writeNew(path, "third", os::File::Mode::Replace), 0);
    EXPECT_EQ(readBytes(folder / "文章.txt"), "third");
}

TEST(OsFiles, ReadingAMissingFileSaysWhy) {
    TempFolder folder;
    int error = 0;
    EXPECT_EQ(os::readFile(folder.file("无.txt"), &error), std::nullopt);
    EXPECT_EQ(error, ENOENT);
    writeBytes(folder / "empty", "");
    EXPECT_EQ(os::readFile(folder.file("empty"), &error), std::string());
    EXPECT_EQ(error, 0);
}

// Both moves put the new file in place in one step; only one of them may replace.
TEST(OsFiles, MovesReplaceOrRefuse) {
    struct Case {
        const char* what;
        bool targetThere;
        bool noReplace;
        int error;
        const char* targetAfter;
        bool sourceAfter;
    };
    const Case cases[] = {
        {"replace onto nothing", false, false, 0, "new", false},
        {"replace onto a file", true, false, 0, "new", false},
        {"no-replace onto nothing", false, true, 0, "new", false},
        {"no-replace onto a file", true, true, EEXIST, "old", true},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string from = folder.file("临时.tmp"), to = folder.file("设置.ini");
        ASSERT_EQ(writeNew(from, "new"), 0);
        if (c.targetThere) writeBytes(folder / "设置.ini", "old");
        const int error = c.noReplace ? os::renameNoReplace(from, to) : os::replaceFile(from, to);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(readBytes(folder / "设置.ini"), c.targetAfter) << c.what;
        EXPECT_EQ(os::pathExists(from), c.sourceAfter) << c.what;
    }
}

TEST(OsFiles, FoldersAreMadeOnceAndRemovalsReport) {
    TempFolder folder;
    const std::string sub = folder.file("文件夹");
    EXPECT_EQ(os::makeFolder(sub), 0);
    EXPECT_TRUE(os::pathExists(sub));
    EXPECT_EQ(os::makeFolder(sub), 0); // already there is fine
    EXPECT_EQ(os::makeFolder(folder.file("无/子")), ENOENT);
    ASSERT_EQ(writeNew(sub + "/a.txt", "a"), 0);
    EXPECT_EQ(os::removeFile(sub + "/a.txt"), 0);
    EXPECT_EQ(os::removeFile(sub + "/a.txt"), ENOENT);
}

// A name as long as the limit is taken; one unit more is refused as too long.
TEST(OsFiles, NameLimitIsTheFileSystems) {
    TempFolder folder;
    const size_t limit = os::nameLimit(folder.path());
    ASSERT_GE(limit, 12u);
    const std::string longest(limit, 'n');
    EXPECT_EQ(os::nameLength(longest), limit);
    EXPECT_EQ(writeNew(folder.file(longest), "x"), 0);
#ifdef _WIN32
    // Windows names the fault in several ways (and Wine as "not found").
    EXPECT_NE(writeNew(folder.file(longest + "n"), "x"), 0);
#else
    EXPECT_EQ(writeNew(folder.file(longest + "n"), "x"), ENAMETOOLONG);
#endif
}

TEST(OsFiles, NameLengthCountsTheSystemsUnits) {
#ifdef _WIN32
    const size_t chinese = 2, beyondBmp = 2; // UTF-16 units
#else
    const size_t chinese = 6, beyondBmp = 4; // UTF-8 bytes
#endif
    EXPECT_EQ(os::nameLength("abc"), 3u);
    EXPECT_EQ(os::nameLength("中文"), chinese);
    EXPECT_EQ(os::nameLength("😀"), beyondBmp);
    EXPECT_EQ(os::nameLength(""), 0u);
}

TEST(OsFiles, ClosedFileRefusesWrites) {
    os::File file;
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.write("x"), EBADF);
    EXPECT_EQ(file.sync(), EBADF);
    EXPECT_EQ(file.close(), 0);
}
