// The harvest record on a real SQLite database in a temporary folder, with real article files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "record/fingerprint.h"
#include "record/harvest_record.h"
#include "record/pending_log.h"
#include "record/schema.h"
#include "support/memory_form.h"
#include "support/temp_folder.h"
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/privileges.h"
#endif

namespace lilan::testing {
namespace {

namespace fs = std::filesystem;

HarvestRecord opened(const Text& path) {
    HarvestRecordOpening opening = HarvestRecord::open(path);
    if (!opening.record) throw std::runtime_error("the record did not open: " + u8(opening.error));
    return std::move(*opening.record);
}

// An article as the tests write it: its comment ids, one a line, so that the files can be
// read back to see which comments went out how often.
std::string articleOf(const TextList& ids) {
    std::string bytes;
    for (const Text& id : ids)
        bytes += id + "\n";
    return bytes;
}

// A place to run in: the record's file and an output folder with a Chinese name, whose
// paths the record gets as local text, as the core hands them.
struct Place {
    TempFolder folder;
    std::string recordFile = folder.file(kHarvestRecordFileName); // UTF-8
    Text record = gb(recordFile);
    std::string outputFolder = folder.file("文章 输出");
    Text output = gb(outputFolder);

    Place() { fs::create_directories(os::toPath(outputFolder)); }
    std::string articleFile(std::string_view name) const { return outputFolder + "/" + std::string(name); }
};

// Writes the article of `ids` under `name` the way the protocol asks and records it done.
void writeArticle(HarvestRecord& record, const Place& place, const Text& thread, const TextList& ids,
                  std::string_view name) {
    const std::string bytes = articleOf(ids);
    const HarvestRecord::PendingId mark =
        record.markPending(place.output, thread, ids, gb(place.articleFile(name)), bytes);
    ASSERT_NE(mark, 0) << u8(record.lastError());
    writeBytes(place.articleFile(name), bytes);
    ASSERT_TRUE(record.markDone(mark)) << u8(record.lastError());
}

// Another program's connection to a database file.
class OtherConnection {
public:
    explicit OtherConnection(const std::string& utf8Path) {
        if (sqlite3_open_v2(utf8Path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open " + utf8Path);
    }
    ~OtherConnection() { sqlite3_close_v2(db_); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    void run(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string why = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(std::string(sql) + ": " + why);
        }
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(HarvestRecordPath, IsTheDatabaseInTheSettingsFolder) {
    EXPECT_EQ(u8(harvestRecordPath("/opt/栎岚 工具")), "/opt/栎岚 工具/栎岚文摘机.db");
}

TEST(HarvestRecord, KnowsACommentPerFolderThreadAndIdAcrossOpens) {
    Place place;
    {
        HarvestRecord record = opened(place.record);
        writeArticle(record, place, "8001", {"11", "12"}, "一.txt");
        // An id the service might send one day, with what the record writes ids apart by.
        writeArticle(record, place, "8003", {"x\\\ny\\"}, "二.txt");
    }
    EXPECT_TRUE(fs::exists(place.folder / std::string(kHarvestRecordFileName)));
    EXPECT_FALSE(fs::exists(place.folder / (std::string(kHarvestRecordFileName) + "-pending")))
        << "a record at rest keeps no log of articles on their way";

    HarvestRecord record = opened(place.record);
    struct Case {
        const char* name;
        Text folder;
        const char* thread;
        const char* id;
        bool known;
    };
    const Case cases[] = {
        {"written", place.output, "8001", "11", true},
        {"written too", place.output, "8001", "12", true},
        {"another comment", place.output, "8001", "13", false},
        {"the same id in another thread", place.output, "8002", "11", false},
        {"the same comment for another folder", gb(place.folder.file("另一个 文件夹")), "8001", "11", false},
        {"the folder's parent", gb(place.folder.path()), "8001", "11", false},
        {"an id with a backslash and a line break", place.output, "8003", "x\\\ny\\", true},
        {"a part of it", place.output, "8003", "x\\", false},
        {"another part", place.output, "8003", "y\\", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record.isKnown(c.folder, c.thread, c.id), c.known);
    }
    EXPECT_EQ(record.areKnown(place.output, "8001", {"10", "11", "13", "12"}),
              (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(record.commentCount(), 3);
    EXPECT_TRUE(record.lastError().empty()) << u8(record.lastError());
}

TEST(HarvestRecord, AnEmptyFileBecomesARecord) {
    Place place;
    writeBytes(place.recordFile, "");
    HarvestRecord record = opened(place.record);
    writeArticle(record, place, "1", {"1"}, "一.txt");
    EXPECT_EQ(record.commentCount(), 1);
}

// What happens to an article's pending mark, within its run and at the next open.
TEST(HarvestRecord, APendingMarkEndsKnownExactlyWhenItsArticleArrived) {
    enum class Ending {
        MarkedDone,
        Dropped,
        LeftWithTheArticle,
        LeftWithoutTheArticle,
        LeftWithAnotherFileOfTheName,
        LeftWithAnotherFileOfTheSameSize,
    };
    struct Case {
        const char* name;
        Ending ending;
        bool knownInTheRun;
        bool knownAfterwards;
        int arrived; // what the next open settles
        int missing;
    };
    const Case cases[] = {
        {"marked done", Ending::MarkedDone, true, true, 0, 0},
        {"dropped after a failed write", Ending::Dropped, false, false, 0, 0},
        {"left pending, article in place", Ending::LeftWithTheArticle, true, true, 1, 0},
        {"left pending, no article", Ending::LeftWithoutTheArticle, true, false, 0, 1},
        // A file that merely has the name (from another run, or the user's) is no proof.
        {"left pending, another file under the name", Ending::LeftWithAnotherFileOfTheName, true, false, 0,
         1},
        {"left pending, a file of the same size", Ending::LeftWithAnotherFileOfTheSameSize, true, false, 0,
         1},
    };
    const TextList ids = {"7", "8"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place place;
        const std::string article = place.articleFile("文章.txt");
        const std::string bytes = articleOf(ids);
        {
            HarvestRecord record = opened(place.record);
            const HarvestRecord::PendingId mark =
                record.markPending(place.output, "500", ids, gb(article), bytes);
            ASSERT_NE(mark, 0) << u8(record.lastError());
            EXPECT_EQ(record.areKnown(place.output, "500", ids), std::vector<bool>(2, true))
                << "a pending comment counts as known";
            switch (c.ending) {
            case Ending::MarkedDone:
                writeBytes(article, bytes);
                EXPECT_TRUE(record.markDone(mark)) << u8(record.lastError());
                break;
            case Ending::Dropped: EXPECT_TRUE(record.dropPending(mark)) << u8(record.lastError()); break;
            case Ending::LeftWithTheArticle: writeBytes(article, bytes); break;
            case Ending::LeftWithoutTheArticle: break;
            case Ending::LeftWithAnotherFileOfTheName: writeBytes(article, "一篇更早的文章\n"); break;
            case Ending::LeftWithAnotherFileOfTheSameSize: writeBytes(article, "9\n8\n"); break;
            }
            EXPECT_EQ(record.areKnown(place.output, "500", ids), std::vector<bool>(2, c.knownInTheRun));
        }

        HarvestRecordOpening next = HarvestRecord::open(place.record);
        ASSERT_TRUE(next.record) << u8(next.error);
        EXPECT_EQ(next.settled.arrived, c.arrived);
        EXPECT_EQ(next.settled.missing, c.missing);
        EXPECT_EQ(next.record->areKnown(place.output, "500", ids), std::vector<bool>(2, c.knownAfterwards));
        EXPECT_EQ(next.record->commentCount(), c.knownAfterwards ? 2 : 0);
        next.record.reset();
        const HarvestRecordOpening again = HarvestRecord::open(place.record);
        ASSERT_TRUE(again.record) << u8(again.error);
        EXPECT_EQ(again.settled.arrived + again.settled.missing, 0) << "a mark is settled once";
    }
}

TEST(HarvestRecord, AWrittenCommentStaysWrittenWhenALaterArticleWithItIsDropped) {
    Place place;
    HarvestRecord record = opened(place.record);
    writeArticle(record, place, "9", {"1"}, "甲.txt");
    const HarvestRecord::PendingId later = record.markPending(
        place.output, "9", {"1", "2"}, gb(place.articleFile("乙.txt")), articleOf({"1", "2"}));
    ASSERT_NE(later, 0) << u8(record.lastError());
    ASSERT_TRUE(record.dropPending(later)) << u8(record.lastError());
    EXPECT_EQ(record.areKnown(place.output, "9", {"1", "2"}), (std::vector<bool>{true, false}));
    EXPECT_EQ(record.commentCount(), 1);
}

TEST(HarvestRecord, ClearForgetsEverythingAndGivesTheSpaceBack) {
    Place place;
    std::optional<HarvestRecord> record(opened(place.record));
    TextList many;
    for (int i = 0; i < 3000; ++i)
        many.push_back("10000000" + std::to_string(i));
    writeArticle(*record, place, "77", many, "多.txt");
    const HarvestRecord::PendingId pending =
        record->markPending(place.output, "78", {"1"}, gb(place.articleFile("乙.txt")), "1\n");
    ASSERT_NE(pending, 0);
    const long long fullSize = record->sizeBytes();

    ASSERT_TRUE(record->clear()) << u8(record->lastError());
    EXPECT_EQ(record->commentCount(), 0);
    EXPECT_EQ(record->areKnown(place.output, "77", {many.front(), many.back()}), std::vector<bool>(2, false));
    EXPECT_FALSE(record->isKnown(place.output, "78", "1"));
    EXPECT_LT(record->sizeBytes(), fullSize / 2);
    // The article that was on its way when the record was cleared is no longer recorded.
    EXPECT_FALSE(record->markDone(pending));
    EXPECT_NE(record->lastError().find(place.record), Text::npos);

    record.reset();
    HarvestRecord reopened = opened(place.record);
    EXPECT_EQ(reopened.commentCount(), 0);
    EXPECT_FALSE(reopened.isKnown(place.output, "77", many.front()));

    // Closed, it takes no more room than a record that never held a comment.
    const std::string fresh = place.folder.file("新.db");
    opened(gb(fresh));
    reopened = opened(gb(fresh));
    EXPECT_LE(fs::file_size(os::toPath(place.recordFile)), fs::file_size(os::toPath(fresh)));
}

// A record at the place's record file holding one written comment: (output, "1", "1").
void makeRecord(const Place& place, const std::string& utf8Path) {
    HarvestRecord record = opened(gb(utf8Path));
    writeArticle(record, place, "1", {"1"}, "旧.txt");
}

TEST(HarvestRecord, AFileARunCannotRelyOnIsRefusedWithItsReason) {
    using Held = std::shared_ptr<void>;
    struct Case {
        const char* name;
        // Leaves the file (at `path`, which it may move) as the case has it; what it returns
        // is held while the record is opened.
        std::function<Held(const Place& place, std::string& path)> arrange;
        const char* reason; // in the user's words
        bool opensOnceLetGo;
    };
    const Case cases[] = {
        {"a text file",
         [](const Place&, std::string& path) {
             writeBytes(path, "https://news.qq.com/a/20240101A01.htm\r\n");
             return Held();
         },
         "不是采集记录文件", false},
        {"a record cut short within its header",
         [](const Place& place, std::string& path) {
             makeRecord(place, path);
             writeBytes(path, readBytes(path).substr(0, 100));
             return Held();
         },
         "文件已损坏", false},
        {"a record whose first page is overwritten",
         [](const Place& place, std::string& path) {
             makeRecord(place, path);
             std::string bytes = readBytes(path);
             bytes.replace(0, 4096, std::string(4096, '\xA5'));
             writeBytes(path, bytes);
             return Held();
         },
         "不是采集记录文件", false},
        {"another program's database",
         [](const Place&, std::string& path) {
             OtherConnection(path).run("CREATE TABLE 地址 (网址 TEXT)");
             return Held();
         },
         "别的程序", false},
        {"a record of a later version",
         [](const Place& place, std::string& path) {
             makeRecord(place, path);
             const std::string later = std::to_string(record::currentSchemaVersion() + 1);
             OtherConnection(path).run(("PRAGMA user_version = " + later).c_str());
             return Held();
         },
         "较新版本", false},
        {"a record in a folder that is not there",
         [](const Place& place, std::string& path) {
             path = place.folder.file("没有的文件夹/栎岚文摘机.db");
             return Held();
         },
         "所在的文件夹不存在", false},
        {"a record in another program's exclusive transaction",
         [](const Place& place, std::string& path) {
             makeRecord(place, path);
             auto other = std::make_shared<OtherConnection>(path);
             other->run("BEGIN EXCLUSIVE");
             other->run("CREATE TABLE 别的 (x)");
             return Held(other);
         },
         "正在使用", true},
        {"a record another run has open",
         [](const Place& place, std::string& path) {
             makeRecord(place, path);
             return Held(std::make_shared<HarvestRecord>(opened(gb(path))));
         },
         "正在使用", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place place;
        std::string path = place.recordFile;
        Held held = c.arrange(place, path);
        const std::optional<std::string> before =
            fs::exists(os::toPath(path)) ? std::optional(readBytes(path)) : std::nullopt;

        const HarvestRecordOpening opening = HarvestRecord::open(gb(path));
        EXPECT_FALSE(opening.record);
        EXPECT_NE(opening.error.find(gb(path)), Text::npos) << u8(opening.error);
        EXPECT_NE(u8(opening.error).find(c.reason), std::string::npos) << u8(opening.error);
        if (before) {
            EXPECT_EQ(readBytes(path), *before) << "a file that is refused is left as it was";
        }

        held.reset();
        if (c.opensOnceLetGo) {
            EXPECT_TRUE(opened(gb(path)).isKnown(place.output, "1", "1"));
        }
    }
}

// The pending log as a killed process leaves it: whole entries, and perhaps one it was
// still writing. Only whole entries count; one read again after it reached the database
// counts once.
TEST(HarvestRecord, OpenSettlesTheWholeEntriesOfThePendingLog) {
    const std::string logSuffix = "-pending";
    struct Case {
        const char* name;
        size_t cutFromTheLastEntry; // bytes missing from the end of the third entry
        int arrived;
    };
    const Case cases[] = {
        {"three whole entries", 0, 3},
        {"the third without its checksum's last byte", 1, 2},
        {"the third cut in its ids", 12, 2},
        {"only the third's length", 1000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place place;
        // The first article already reached the database before the process ended.
        {
            HarvestRecord record = opened(place.record);
            writeArticle(record, place, "7", {"1"}, "一.txt");
        }
        std::string log;
        std::string third;
        for (int article = 1; article <= 3; ++article) {
            const TextList ids = {std::to_string(article)};
            const std::string name = std::to_string(article) + ".txt";
            if (article > 1) writeBytes(place.articleFile(name), articleOf(ids));
            const std::string bytes = article > 1 ? articleOf(ids) : readBytes(place.articleFile("一.txt"));
            const std::string path = article > 1 ? place.articleFile(name) : place.articleFile("一.txt");
            record::CommentIdList written;
            written.add(std::to_string(article));
            const std::string entry =
                record::pendingEntry({place.outputFolder, "7", path, record::fingerprintOf(bytes), written});
            if (article < 3)
                log += entry;
            else
                third = entry.substr(0, entry.size() - std::min(c.cutFromTheLastEntry, entry.size() - 4));
        }
        writeBytes(place.recordFile + logSuffix, log + third);

        HarvestRecordOpening opening = HarvestRecord::open(place.record);
        ASSERT_TRUE(opening.record) << u8(opening.error);
        EXPECT_EQ(opening.settled.arrived, c.arrived);
        EXPECT_EQ(opening.record->commentCount(), c.arrived);
        EXPECT_EQ(opening.record->areKnown(place.output, "7", {"1", "2", "3"}),
                  (std::vector<bool>{true, true, c.arrived == 3}));
        EXPECT_EQ(fs::file_size(os::toPath(place.recordFile + logSuffix)), 0u) << "settled once";
    }
}

// A record written by the first version of the program, with a comment of each kind.
TEST(HarvestRecord, ARecordOfTheFirstVersionIsBroughtUpToDate) {
    Place place;
    const std::string inPlace = place.articleFile("到了.txt");
    writeBytes(inPlace, "5\n");
    // The first version's fingerprint: 64-bit FNV-1a of the article's bytes.
    const record::Fingerprint arrived = {2, (((0xcbf29ce484222325ULL ^ '5') * 0x100000001b3ULL) ^ '\n') *
                                                0x100000001b3ULL};
    {
        OtherConnection old(place.recordFile);
        old.run(R"(
            CREATE TABLE folder (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);
            CREATE TABLE article (id INTEGER PRIMARY KEY, path TEXT NOT NULL, size INTEGER NOT NULL,
                                  hash INTEGER NOT NULL);
            CREATE TABLE comment (folder INTEGER NOT NULL, thread TEXT NOT NULL, comment_id TEXT NOT NULL,
                                  pending INTEGER, PRIMARY KEY (folder, thread, comment_id)) WITHOUT ROWID;
            CREATE INDEX comment_pending ON comment (pending) WHERE pending IS NOT NULL;
            PRAGMA user_version = 1;
        )");
        old.run(("PRAGMA application_id = " + std::to_string(record::kApplicationId)).c_str());
        const std::string folder = "INSERT INTO folder VALUES (1, '" + place.outputFolder + "');";
        const std::string articles =
            "INSERT INTO article VALUES (10, '" + inPlace + "', " + std::to_string(arrived.size) + ", " +
            std::to_string(static_cast<int64_t>(arrived.hash)) + ");" + "INSERT INTO article VALUES (11, '" +
            place.articleFile("没到.txt") + "', 2, 99);";
        old.run((folder + articles).c_str());
        old.run(R"(
            INSERT INTO comment VALUES (1, '9', '1', NULL);
            INSERT INTO comment VALUES (1, '9', 'a\b' || char(10) || 'c', NULL);
            INSERT INTO comment VALUES (1, '9', '5', 10);
            INSERT INTO comment VALUES (1, '9', '6', 11);
            INSERT INTO comment VALUES (1, '8', '1', NULL);
        )");
    }
    HarvestRecord record = opened(place.record);
    EXPECT_EQ(record.areKnown(place.output, "9", {"1", "a\\b\nc", "5", "6", "2"}),
              (std::vector<bool>{true, true, true, false, false}));
    EXPECT_TRUE(record.isKnown(place.output, "8", "1"));
    EXPECT_EQ(record.commentCount(), 4);
    writeArticle(record, place, "9", {"6"}, "六.txt");
    EXPECT_EQ(record.commentCount(), 5);
}

#ifndef _WIN32 // POSIX file modes; a child process by fork

TEST(HarvestRecord, ARecordThatCannotBeWrittenIsRefusedAtItsOpen) {
    struct Case {
        const char* name;
        bool recordExists;
        bool readOnlyFile;
        bool readOnlyFolder;
        const char* reason;
    };
    const Case cases[] = {
        {"a read-only record", true, true, false, "只读"},
        // The journal beside the record could not be made.
        {"a record in a read-only folder", true, false, true, "只读"},
        {"a new record in a read-only folder", false, false, true, "无法打开或创建"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place place;
        const std::string recordFolder = place.folder.file("记录");
        const std::string path = recordFolder + "/" + std::string(kHarvestRecordFileName);
        fs::create_directories(os::toPath(recordFolder));
        if (c.recordExists) makeRecord(place, path);
        if (c.readOnlyFile) ::chmod(path.c_str(), 0444);

        HarvestRecordOpening opening;
        {
            std::optional<ReadOnlyFolder> readOnly;
            if (c.readOnlyFolder) readOnly.emplace(os::toPath(recordFolder));
            WithoutFileOverride asAUser;
            const std::string probe = c.readOnlyFolder ? recordFolder + "/试写" : path;
            const int fd =
                ::open(probe.c_str(), c.readOnlyFolder ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY, 0644);
            if (fd >= 0) {
                ::close(fd);
                if (c.readOnlyFolder) ::unlink(probe.c_str());
                ::chmod(path.c_str(), 0644);
                GTEST_SKIP() << "running as root, which ignores file permissions, and that power could not "
                                "be dropped here";
            }
            opening = HarvestRecord::open(gb(path));
        }
        EXPECT_FALSE(opening.record);
        EXPECT_NE(opening.error.find(gb(path)), Text::npos) << u8(opening.error);
        EXPECT_NE(u8(opening.error).find(c.reason), std::string::npos) << u8(opening.error);

        ::chmod(path.c_str(), 0644);
        if (c.recordExists) {
            EXPECT_TRUE(opened(gb(path)).isKnown(place.output, "1", "1"));
        }
    }
}

TEST(HarvestRecord, ARecordOnADiskThatTakesNoMoreIsRefusedAtItsOpen) {
    Place place;
    makeRecord(place, place.recordFile);
    // The child may grow no file beyond a kilobyte, so the journal takes no page, as on a
    // full disk. Its open needs to write nothing, so only the proof of a write can fail.
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(9);
        const HarvestRecordOpening opening = HarvestRecord::open(place.record);
        const bool namesFile = opening.error.find(place.record) != Text::npos;
        ::_exit((opening.record ? 1 : 0) | (namesFile ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 9) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 2) << "refused, naming the file";
    EXPECT_TRUE(opened(place.record).isKnown(place.output, "1", "1"));
}

// The comment ids in the placed articles (*.txt) of the output folder, with how often each
// went out.
std::map<std::string, int> idsWrittenOut(const Place& place) {
    std::map<std::string, int> written;
    for (const auto& entry : fs::directory_iterator(os::toPath(place.outputFolder))) {
        if (entry.path().extension() != ".txt") continue;
        for (const Text& id : splitList(readBytes(entry.path()), "\n"))
            ++written[id];
    }
    return written;
}

// Steps of the run below, after each of which it may be killed: four per article.
constexpr int kRunSteps = 3 * 4;

// A run in a child process that writes `articles` articles of two comments each as a run
// with the record does (a temporary file, the pending mark, the article's final name, the
// mark done) and is killed by SIGKILL, which closes and flushes nothing, once `killAfter`
// steps are done: 0 right after its open, 4 * articles with all done but the record not
// closed. The child's wait status.
int runKilledAfter(const Place& place, int killAfter, int articles = 3) {
    const pid_t child = ::fork();
    if (child != 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }
    int done = 0;
    const auto stepDone = [&] {
        if (++done == killAfter) ::kill(::getpid(), SIGKILL);
    };
    HarvestRecordOpening opening = HarvestRecord::open(place.record);
    if (!opening.record) ::_exit(2);
    if (killAfter == 0) ::kill(::getpid(), SIGKILL);
    for (int article = 0; article < articles; ++article) {
        const TextList ids = {std::to_string(2 * article + 1), std::to_string(2 * article + 2)};
        const std::string bytes = articleOf(ids);
        const std::string name = "文章" + std::to_string(article);
        const std::string temporary = place.articleFile(name + ".tmp");
        const std::string placed = place.articleFile(name + ".txt");
        writeBytes(temporary, bytes);
        stepDone();
        const HarvestRecord::PendingId mark =
            opening.record->markPending(place.output, "300", ids, gb(placed), bytes);
        if (mark == 0) ::_exit(3);
        stepDone();
        if (::rename(temporary.c_str(), placed.c_str()) != 0) ::_exit(4);
        stepDone();
        if (!opening.record->markDone(mark)) ::_exit(5);
        stepDone();
    }
    ::_exit(0);
}

TEST(HarvestRecord, AKilledRunNeitherLosesNorRepeatsAComment) {
    const TextList ids = {"1", "2", "3", "4", "5", "6"};
    for (int killAfter = 0; killAfter <= kRunSteps; ++killAfter) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " steps");
        Place place;
        const int status = runKilledAfter(place, killAfter);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;

        // Known is exactly what went out.
        HarvestRecord record = opened(place.record);
        const std::map<std::string, int> written = idsWrittenOut(place);
        const std::vector<bool> known = record.areKnown(place.output, "300", ids);
        TextList again;
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(known[i], written.count(ids[i]) == 1) << "comment " << ids[i];
            if (!known[i]) again.push_back(ids[i]);
        }
        // So the next run takes the rest, and every comment has gone out once.
        if (!again.empty()) writeArticle(record, place, "300", again, "补.txt");
        EXPECT_EQ(idsWrittenOut(place),
                  (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}, {"5", 1}, {"6", 1}}));
        EXPECT_EQ(record.commentCount(), 6);
    }
}

// Marks reach the database many articles at a time; a kill after some of them did and
// before the rest leaves each comment recorded once all the same.
TEST(HarvestRecord, AKilledLongRunKeepsEveryArticleOnce) {
    constexpr int kArticles = 300;
    Place place;
    const int status = runKilledAfter(place, 4 * kArticles, kArticles);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    HarvestRecordOpening opening = HarvestRecord::open(place.record);
    ASSERT_TRUE(opening.record) << u8(opening.error);
    EXPECT_GT(opening.settled.arrived, 0) << "some marks were still in the log";
    EXPECT_LT(opening.settled.arrived, kArticles) << "some had reached the database";
    EXPECT_EQ(opening.record->commentCount(), 2 * kArticles);
    TextList ids;
    for (int id = 1; id <= 2 * kArticles; ++id)
        ids.push_back(std::to_string(id));
    EXPECT_EQ(opening.record->areKnown(place.output, "300", ids), std::vector<bool>(ids.size(), true));
}

#endif

} // namespace
} // namespace lilan::testing
