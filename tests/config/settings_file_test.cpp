// The settings store against real files in a temporary folder, checked byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "config/settings_file.h"
#include "support/temp_folder.h"

namespace lilan {
namespace {

using testing::crlfLines;
using testing::gb;
using testing::MemoryForm;
using testing::readBytes;
using testing::RecordingPlatform;
using testing::TempFolder;
using testing::writeBytes;

constexpr const char* kToken = "\xA9\xAE*\xA9\xAE";

ino_t fileInode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class SettingsFileTest : public ::testing::Test {
protected:
    // Opens the store on "settings.ini" holding `initialUtf8` (nothing: no file at all).
    void openWith(const char* initialUtf8 = nullptr) {
        if (initialUtf8) writeBytes(fsPath, gb(initialUtf8));
        ASSERT_TRUE(store.open(folder.localFile("settings.ini")));
    }
    std::string onDisk() const { return readBytes(fsPath); }

    RecordingPlatform events;
    TempFolder folder;
    std::string fsPath = folder.file("settings.ini");
    SettingsFile store;
};

TEST_F(SettingsFileTest, OpenCreatesMissingFileAndNeverTruncates) {
    openWith();
    EXPECT_TRUE(std::filesystem::exists(fsPath));
    EXPECT_EQ(onDisk(), "");
    EXPECT_TRUE(store.writable());
    EXPECT_EQ(store.lastError(), "");

    SettingsFile second;
    writeBytes(fsPath, gb("[S]\r\nk=v"));
    ASSERT_TRUE(second.open(folder.localFile("settings.ini")));
    EXPECT_EQ(onDisk(), gb("[S]\r\nk=v"));
    second.setSection("S");
    EXPECT_EQ(second.readText("k", "d"), "v");
}

TEST_F(SettingsFileTest, ReopeningDropsTheOldContentAndFollowsTheNewFile) {
    openWith("[S]\r\nk=old");
    writeBytes(folder.file("其它.ini"), "[S]\r\nk=new");
    ASSERT_TRUE(store.open(folder.localFile("其它.ini")));
    store.setSection("S");
    EXPECT_EQ(store.readText("k", "d"), "new");
    ASSERT_TRUE(store.writeText("j", "1"));
    EXPECT_EQ(readBytes(folder.file("其它.ini")), "[S]\r\nj=1\r\nk=new");
    EXPECT_EQ(onDisk(), "[S]\r\nk=old");
}

TEST_F(SettingsFileTest, NewKeysGoDirectlyUnderTheHeaderAndValuesAreReplacedInPlace) {
    openWith();
    store.setSection(gb("基本配置"));
    ASSERT_TRUE(store.writeText(gb("等待"), "500"));
    EXPECT_EQ(onDisk(), crlfLines({"[基本配置]", "等待=500"}));
    ASSERT_TRUE(store.writeText(gb("组合数"), "20"));
    EXPECT_EQ(onDisk(), crlfLines({"[基本配置]", "组合数=20", "等待=500"}));

    // In place, growing and shrinking, on the middle and on the last line.
    ASSERT_TRUE(store.writeText(gb("组合数"), "12345"));
    EXPECT_EQ(onDisk(), crlfLines({"[基本配置]", "组合数=12345", "等待=500"}));
    ASSERT_TRUE(store.writeText(gb("等待"), "7"));
    EXPECT_EQ(onDisk(), crlfLines({"[基本配置]", "组合数=12345", "等待=7"}));
    ASSERT_TRUE(store.writeText(gb("组合数"), "3"));
    const Text expected = crlfLines({"[基本配置]", "组合数=3", "等待=7"});
    EXPECT_EQ(onDisk(), expected);
    EXPECT_EQ(store.content(), expected);
    EXPECT_EQ(store.readText(gb("组合数"), "d"), "3");
}

TEST_F(SettingsFileTest, LineBreakTokenBothWays) {
    openWith();
    store.setSection("S");
    ASSERT_TRUE(store.writeText("head", "a\r\nb\r\n"));
    ASSERT_TRUE(store.writeText("lone", "x\ry\nz"));
    EXPECT_EQ(onDisk(), std::string("[S]\r\nlone=x\ry\nz\r\nhead=a") + kToken + "b" + kToken);
    EXPECT_EQ(store.readText("head", "d"), "a\r\nb\r\n");
    EXPECT_EQ(store.readText("lone", "d"), "x\ry\nz");
    EXPECT_EQ(gb("┊*┊"), kToken);

    // A token the user typed reads back as a line break too.
    ASSERT_TRUE(store.writeText("typed", gb("一┊*┊二")));
    EXPECT_EQ(store.readText("typed", "d"), gb("一\r\n二"));
    // A default takes the same way back: a missing key with a token in its default.
    EXPECT_EQ(store.readText("missing", gb("三┊*┊四")), gb("三\r\n四"));
}

TEST_F(SettingsFileTest, TruthValues) {
    openWith("[S]\r\nyes=真\r\nno=假\r\nupper=TRUE\r\none=1\r\nshi=是\r\nempty=");
    EXPECT_EQ(gb("真"), "\xD5\xE6");
    EXPECT_EQ(gb("假"), "\xBC\xD9");
    store.setSection("S");
    struct Case {
        const char* key;
        bool defaultValue;
        bool expected;
    };
    const Case cases[] = {
        {"yes", false, true},    {"no", true, false},     {"upper", true, false},
        {"one", true, false},    {"shi", true, false},    {"empty", true, true},
        {"empty", false, false}, {"missing", true, true}, {"missing", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store.readBool(c.key, c.defaultValue), c.expected)
            << c.key << " default " << c.defaultValue;

    ASSERT_TRUE(store.writeBool("new", false));
    ASSERT_TRUE(store.writeBool("yes", false));
    EXPECT_EQ(onDisk(), gb("[S]\r\nnew=假\r\nyes=假\r\nno=假\r\nupper=TRUE\r\none=1\r\nshi=是\r\nempty="));
}

// Reads from prepared files: what each key yields, and that no read touches the file.
TEST_F(SettingsFileTest, ReadsFindOnlyRealKeysOfTheFirstHeader) {
    struct Case {
        const char* name;
        const char* file;
        const char* section;
        const char* key;
        const char* expected; // "D" is the default passed in
    };
    const Case cases[] = {
        {"plain value", "[S]\r\nk=v", "S", "k", "v"},
        {"value holding =", "[S]\r\nk=a=b\r\nj=1", "S", "k", "a=b"},
        {"empty value", "[S]\r\nk=\r\nj=1", "S", "k", "D"},
        {"empty value at end", "[S]\r\nk=", "S", "k", "D"},
        {"missing section", "[T]\r\nk=v", "S", "k", "D"},
        {"key only begins with the key", "[S]\r\n等待时间=9", "S", "等待", "D"},
        {"blank before =", "[S]\r\n等待 =9", "S", "等待", "D"},
        {"case counts", "[S]\r\nKey=9", "S", "key", "D"},
        {"header text inside a value", "[A]\r\nv=[S]\r\nk=1", "S", "k", "D"},
        {"header after a value holding it", "[A]\r\nv=[S]\r\n[S]\r\nk=1", "S", "k", "1"},
        {"key only under a later section", "[S]\r\na=1\r\n[T]\r\nk=2", "S", "k", "D"},
        {"key of the later section", "[S]\r\na=1\r\n[T]\r\nk=2", "T", "k", "2"},
        {"two headers, key under the first", "[S]\r\nk=1\r\n[S]\r\nj=2", "S", "k", "1"},
        {"two headers, key under the second", "[S]\r\nk=1\r\n[S]\r\nj=2", "S", "j", "D"},
        {"LF only, first line header", "[S]\nk=1\n[T]\nj=2", "S", "k", "D"},
        {"LF only, later header", "[S]\nk=1\n[T]\nj=2", "T", "j", "D"},
        {"text after the ] is ignored", "[S] note\r\nk=v", "S", "k", "v"},
        {"bracketed text in a value is no header", "[S]\r\nv=[x]\r\nk=v", "S", "k", "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Text bytes = gb(c.file);
        writeBytes(fsPath, bytes);
        ASSERT_TRUE(store.open(folder.localFile("settings.ini")));
        store.setSection(gb(c.section));
        EXPECT_EQ(store.readText(gb(c.key), "D"), gb(c.expected));
        EXPECT_EQ(onDisk(), bytes);
        EXPECT_EQ(store.content(), bytes);
    }
}

// Writes into prepared files: the exact bytes afterwards.
TEST_F(SettingsFileTest, WritesPlaceKeysUnderTheFirstRealHeader) {
    struct Case {
        const char* name;
        const char* file;
        const char* section;
        const char* key;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"empty value filled", "[S]\r\nk=\r\nj=1", "S", "k", "v", "[S]\r\nk=v\r\nj=1"},
        {"key only begins with the key", "[S]\r\n等待时间=9", "S", "等待", "1",
         "[S]\r\n等待=1\r\n等待时间=9"},
        {"blank before =", "[S]\r\n等待 =9", "S", "等待", "1", "[S]\r\n等待=1\r\n等待 =9"},
        {"header text inside a value", "[A]\r\nv=[S]", "S", "k", "1", "[A]\r\nv=[S]\r\n[S]\r\nk=1"},
        {"key only under a later section", "[S]\r\na=1\r\n[T]\r\nk=2", "S", "k", "3",
         "[S]\r\nk=3\r\na=1\r\n[T]\r\nk=2"},
        {"two headers, existing key under the second", "[S]\r\nk=1\r\n[S]\r\nj=2", "S", "j", "3",
         "[S]\r\nj=3\r\nk=1\r\n[S]\r\nj=2"},
        {"two headers, key under the first", "[S]\r\nk=1\r\n[S]\r\nk=2", "S", "k", "5",
         "[S]\r\nk=5\r\n[S]\r\nk=2"},
        {"LF only, first line header", "[S]\nk=1\n", "S", "k", "2", "[S]\r\nk=2\r\n\nk=1\n"},
        {"note after the header", "[S] note\r\nk=v", "S", "j", "1", "[S]\r\nj=1\r\n note\r\nk=v"},
        {"header at the very end", "[S]", "S", "k", "1", "[S]\r\nk=1"},
        {"LF only, later header", "x\n[S]\nk=1", "S", "k", "2", "x\n[S]\nk=1\r\n[S]\r\nk=2"},
        {"file ending in CR LF", "[S]\r\nk=1\r\n", "T", "j", "2", "[S]\r\nk=1\r\n\r\n[T]\r\nj=2"},
        {"new section after others", "[S]\r\nk=1", "T", "j", "2", "[S]\r\nk=1\r\n[T]\r\nj=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(fsPath, gb(c.file));
        ASSERT_TRUE(store.open(folder.localFile("settings.ini")));
        store.setSection(gb(c.section));
        EXPECT_TRUE(store.writeText(gb(c.key), gb(c.value)));
        EXPECT_EQ(onDisk(), gb(c.expected));
        EXPECT_EQ(store.content(), gb(c.expected));
        EXPECT_EQ(store.readText(gb(c.key), "D"), gb(c.value));
    }
}

TEST_F(SettingsFileTest, CheckedStateIsKeyedByTheCaption) {
    openWith();
    store.setSection("S");
    MemoryForm form;
    form.set("box", "自动去除网址");
    form.setChecked("box", false);
    ASSERT_TRUE(store.saveCheckedState(form, "box"));
    EXPECT_EQ(onDisk(), gb("[S]\r\n自动去除网址=假"));

    form.setChecked("box", true);
    EXPECT_FALSE(store.loadCheckedState(form, "box")); // set also when the stored state is false
    EXPECT_FALSE(form.isChecked("box"));

    // A renamed caption is a different key: the control keeps its state.
    form.set("box", "去除网址");
    form.setChecked("box", true);
    EXPECT_TRUE(store.loadCheckedState(form, "box"));
    EXPECT_TRUE(form.isChecked("box"));
}

TEST_F(SettingsFileTest, PendingEventsAreHandledOncePerSectionPass) {
    openWith("[A]\r\nv=[S]\r\n[S]\r\nk=1");
    store.setSection("S");
    struct Case {
        const char* name;
        std::function<void()> action;
        int passes;
    };
    const Case cases[] = {
        {"read past a header text in a value", [&] { store.readText("k", ""); }, 2},
        {"replace an existing value", [&] { store.writeText("k", "2"); }, 2},
        {"insert a key, then set it", [&] { store.writeText("j", "3"); }, 3},
        {"append a section, insert, set",
         [&] {
             store.setSection("T");
             store.writeText("k", "4");
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.eventCalls = 0;
        c.action();
        EXPECT_EQ(events.eventCalls, c.passes);
    }
    EXPECT_EQ(onDisk(), "[A]\r\nv=[S]\r\n[S]\r\nj=3\r\nk=2\r\n[T]\r\nk=4");
}

TEST_F(SettingsFileTest, WriteKeepsItsSectionWhenAnEventSelectsAnother) {
    openWith();
    store.setSection("S");
    events.onEvents = [&] { store.setSection("T"); };
    ASSERT_TRUE(store.writeText("k", "1"));
    EXPECT_EQ(onDisk(), "[S]\r\nk=1");
}

TEST_F(SettingsFileTest, SectionThatNeverBecomesFindableGivesUpAfterElevenAppends) {
    // An event handler that reopens the store on a file that cannot be written: each pass
    // starts from empty content again, so the header appended in the pass before is gone.
    openWith();
    const Text unwritable = folder.localFile("missing-folder/settings.ini");
    events.onEvents = [&] { store.open(unwritable); };
    store.setSection("S");
    EXPECT_FALSE(store.writeText("k", "1"));
    EXPECT_EQ(events.eventCalls, 11);
    ASSERT_EQ(events.messages.size(), 2u);
    EXPECT_EQ(events.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(events.messages[0].title, gb("栎岚："));
    EXPECT_EQ(events.messages[0].text, gb("配置模块出现意外，可能导致无法正常保存！详情请咨询栎岚。"));
    EXPECT_EQ(events.messages[1].kind, MessageKind::Information);
    EXPECT_EQ(events.messages[1].title, gb("信息："));
    EXPECT_EQ(events.messages[1].text, "[S]");
}

TEST_F(SettingsFileTest, UnwritableFileReportsFailureAndKeepsValuesInMemory) {
    struct Case {
        const char* name;
        std::string fsPath;
    };
    std::filesystem::create_directory(folder.file("a-folder"));
    const Case cases[] = {
        {"folder does not exist", folder.file("no-such-folder/settings.ini")},
        {"path is a folder", folder.file("a-folder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFile file;
        EXPECT_FALSE(file.open(gb(c.fsPath)));
        EXPECT_FALSE(file.writable());
        const Text error = file.lastError();
        EXPECT_NE(error.find(gb(c.fsPath)), Text::npos) << testing::u8(error);

        file.setSection("S");
        EXPECT_FALSE(file.writeText("k", "kept"));
        EXPECT_FALSE(file.writeBool("b", true));
        EXPECT_EQ(file.readText("k", "d"), "kept");
        EXPECT_TRUE(file.readBool("b", false));
        EXPECT_EQ(file.content(), gb("[S]\r\nb=真\r\nk=kept"));
        EXPECT_TRUE(std::filesystem::is_directory(folder.file("a-folder")));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("no-such-folder")));
}

TEST_F(SettingsFileTest, BatchReplacesTheFileOnceAtItsCommit) {
    openWith("[S]\r\nk=1");
    store.setSection("S");
    const auto inode = [&] { return fileInode(fsPath); };
    [[maybe_unused]] const ino_t before = inode();
    {
        SettingsFile::Batch save(store);
        ASSERT_TRUE(store.writeText("k", "2"));
        ASSERT_TRUE(store.writeText("j", "3"));
        ASSERT_TRUE(store.writeBool("b", true));
        // Nothing reaches the file before the save ends.
        EXPECT_EQ(onDisk(), "[S]\r\nk=1");
#ifndef _WIN32 // Windows' stat has no file identity to compare
        EXPECT_EQ(inode(), before);
#endif
        EXPECT_TRUE(save.commit());
    }
    EXPECT_EQ(onDisk(), gb("[S]\r\nb=真\r\nj=3\r\nk=2"));
#ifndef _WIN32
    EXPECT_NE(inode(), before);
#endif
    EXPECT_TRUE(store.writable());

    // A lone write replaces the file on its own, and the store keeps writing to the new one.
    [[maybe_unused]] const ino_t afterBatch = inode();
    ASSERT_TRUE(store.writeText("k", "4"));
    EXPECT_EQ(onDisk(), gb("[S]\r\nb=真\r\nj=3\r\nk=4"));
#ifndef _WIN32
    EXPECT_NE(inode(), afterBatch);
#endif
    // No temporary file is left beside it.
    EXPECT_EQ(folder.names(), std::set<std::string>{"settings.ini"});
}

TEST_F(SettingsFileTest, OpenRemovesTheLeftoversOfEndedSavesOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "the id of an ended process comes from fork, which Windows lacks";
#else
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string leftover = ".settings.ini.tmp-" + std::to_string(ended) + "-Ab12Cd";
    const std::string live = ".settings.ini.tmp-" + std::to_string(::getpid()) + "-Ef34Gh";
    const std::string other = ".other.ini.tmp-" + std::to_string(ended) + "-Ij56Kl";
    for (const std::string& name : {leftover, live, other})
        writeBytes(folder.file(name), "part");
    openWith("[S]\r\nk=1");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"settings.ini", live, other}));
#endif
}

TEST_F(SettingsFileTest, ReplacingKeepsTheFileModeAndALinkToIt) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX file modes and symbolic links";
#else
    writeBytes(folder.file("real.ini"), "[S]\r\nk=1");
    std::filesystem::permissions(folder.file("real.ini"), std::filesystem::perms(0640));
    std::filesystem::create_symlink("real.ini", fsPath);
    openWith();
    store.setSection("S");
    ASSERT_TRUE(store.writeText("k", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(fsPath));
    EXPECT_EQ(readBytes(folder.file("real.ini")), "[S]\r\nk=2");
    EXPECT_EQ(std::filesystem::status(folder.file("real.ini")).permissions(), std::filesystem::perms(0640));
#endif
}

#ifndef _WIN32 // a file size limit, a tmpfs and a child process by fork: POSIX only
// Ways to make the file system refuse the bytes of a save. Each runs in a child process, so
// that a limit or a mount never outlives it; the child answers through its exit status.
enum class Refusal { FileSizeLimit, FullFileSystem };

struct ChildSave {
    bool ran = false;     // false: the refusal could not be set up here
    bool written = true;  // what the save returned
    bool writable = true; // the store's state afterwards
    bool errorNamesFile = false;
};

// The child saves a long value into the store opened on `path` once the refusal is in place.
ChildSave saveRefused(Refusal refusal, const std::string& path, const std::string& fillFolder) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (refusal == Refusal::FileSizeLimit) {
            // Files may grow no further than 16 bytes; a write past that fails with the
            // system's file-size error instead of a signal.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small{16, 16};
            if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(99);
        } else {
            // Fill what the small file system has left.
            std::ofstream filler(fillFolder + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size()))
                filler.flush();
        }
        SettingsFile store;
        store.open(gb(path));
        store.setSection("S");
        const bool written = store.writeText("long", std::string(20000, 'v'));
        const bool namesFile = store.lastError().find(store.path()) != Text::npos;
        ::_exit((written ? 1 : 0) | (store.writable() ? 2 : 0) | (namesFile ? 4 : 0));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 99)
        return {};
    const int bits = WEXITSTATUS(status);
    return {true, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

// A small tmpfs, mounted where the test may (root in a namespace that allows it).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& where) : where_(where) {
        std::filesystem::create_directory(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string where_;
    bool mounted_ = false;
};

#endif

TEST_F(SettingsFileTest, ASaveTheDiskRefusesLeavesThePreviousFileAsItWas) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit (RLIMIT_FSIZE) or tmpfs on Windows";
#else
    const std::string previous = "[S]\r\nk=1\r\nhead=<html>";
    for (Refusal refusal : {Refusal::FileSizeLimit, Refusal::FullFileSystem}) {
        const bool full = refusal == Refusal::FullFileSystem;
        SCOPED_TRACE(full ? "full file system" : "file size limit");
        SmallFileSystem small(folder.file("small"));
        if (full && !small.mounted()) {
            std::cout << "no tmpfs may be mounted here; the file size limit stands in for it\n";
            continue;
        }
        const std::string path = full ? folder.file("small/settings.ini") : fsPath;
        writeBytes(path, previous);

        const ChildSave save = saveRefused(refusal, path, folder.file("small"));
        ASSERT_TRUE(save.ran);
        EXPECT_FALSE(save.written);
        EXPECT_FALSE(save.writable);
        EXPECT_TRUE(save.errorNamesFile);
        EXPECT_EQ(readBytes(path), previous);
        // The half-written temporary file is gone too.
        const std::set<std::string> expected = full ? std::set<std::string>{"filler", "settings.ini"}
                                                    : std::set<std::string>{"settings.ini", "small"};
        EXPECT_EQ(folder.names(full ? "small" : ""), expected);
    }
#endif
}

TEST_F(SettingsFileTest, AFailedWriteIsMendedByTheNextOne) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit (RLIMIT_FSIZE) on Windows";
#else
    openWith();
    store.setSection("S");
    ASSERT_TRUE(store.writeText("k", "1"));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = store.writeText("long", "0123456789abcdef");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(store.writable());
    EXPECT_NE(store.lastError().find(store.path()), Text::npos);
    EXPECT_EQ(onDisk(), "[S]\r\nk=1");
    EXPECT_EQ(store.readText("long", "d"), "0123456789abcdef");

    // The next write brings the whole file up to date, the value that failed included.
    ASSERT_TRUE(store.writeText("k", "2"));
    EXPECT_TRUE(store.writable());
    EXPECT_EQ(store.lastError(), "");
    EXPECT_EQ(onDisk(), "[S]\r\nlong=0123456789abcdef\r\nk=2");
#endif
}

// A child process saves the main window's way, one batch of a few very long keys after the other,
// switching between two contents; it is killed at varied moments. Whatever moment the kill
// hits, the file holds one content or the other, never a mix.
TEST_F(SettingsFileTest, ASaveKilledPartWayLeavesTheOldFileOrTheNew) {
#ifdef _WIN32
    GTEST_SKIP() << "the saving child process comes from fork, which Windows lacks";
#else
    const auto contentOf = [](char fill, std::size_t length) {
        SettingsFile scratch; // never opened: builds the bytes in memory only
        scratch.setSection(gb("基本配置"));
        for (int key = 0; key < 8; ++key)
            scratch.writeText("key" + std::to_string(key), std::string(length + key, fill));
        return scratch.content();
    };
    const Text first = contentOf('a', 800000);
    const Text second = contentOf('b', 400000);
    writeBytes(fsPath, first);

    for (int round = 0; round < 24; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SettingsFile store;
            store.open(gb(fsPath));
            store.setSection(gb("基本配置"));
            for (int save = 0;; ++save) {
                SettingsFile::Batch batch(store);
                const char fill = save % 2 == 0 ? 'b' : 'a';
                const std::size_t length = fill == 'a' ? 800000 : 400000;
                for (int key = 0; key < 8; ++key)
                    store.writeText("key" + std::to_string(key), std::string(length + key, fill));
            }
        }
        // From at once to a few saves in.
        ::usleep(static_cast<useconds_t>(round * 3000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = onDisk();
        EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
    // Leftover temporary files of killed saves are dot files, never the settings file, and
    // opening the file again removes them.
    for (const std::string& name : folder.names())
        EXPECT_TRUE(name == "settings.ini" || name.rfind(".settings.ini.tmp-", 0) == 0) << name;
    openWith();
    EXPECT_EQ(folder.names(), std::set<std::string>{"settings.ini"});
#endif
}

} // namespace
} // namespace lilan
