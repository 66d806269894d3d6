// The record in SQLite.
//
// The journal: WAL, with synchronous = NORMAL. A commit then only appends to the WAL file,
// without waiting for the disk; the disk is waited for at checkpoints. A process that is
// killed loses nothing it committed (the system holds the written bytes), so a kill keeps
// comments exactly once. A power cut may lose the last commits, but always a tail of them
// in order, never a mix (each WAL frame is checksummed against the one before): the record
// goes back to how it was a moment earlier, where every mark was true (a comment pending,
// then settled; or not yet marked), so a comment may come again but never counts as written
// when it was not. The articles themselves are placed without waiting for the disk either:
// waiting twice per article for the record alone would cost more than writing them.
// Where WAL is unavailable, the rollback journal with synchronous = FULL gives the same
// promise at the cost of those waits.
//
// The locking: exclusive for the connection's life. Two runs on one record at a time would
// both take the same new comments; the second is refused at its open instead, after a
// short wait. With exclusive locking the WAL needs no shared-memory file either, which
// keeps the record working on network drives and leaves one file beside the settings.
#include "record/harvest_record.h"

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "os/files.h"
#include "record/database.h"
#include "record/fingerprint.h"
#include "record/schema.h"
#include "text/encoding.h"

namespace lilan {
namespace {

using record::Statement;
using record::WriteTransaction;

// How long an open waits for another process to let go of the record before it reports the
// record as taken: long enough for that process to finish a commit, short enough that the
// user is told at once.
constexpr int kBusyWaitMilliseconds = 250;

struct CloseConnection {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The reason in the user's words; SQLite's own follows in brackets, for whoever helps.
Text reasonOf(int code, const char* sqliteMessage, const std::string& utf8Path) {
    const char* words = "";
    switch (code & 0xFF) {
    case SQLITE_NOTADB: words = "不是采集记录文件"; break;
    case SQLITE_CORRUPT: words = "文件已损坏"; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: words = "另一个采集或程序正在使用它"; break;
    case SQLITE_READONLY: words = "文件或所在的文件夹只读，无法写入"; break;
    case SQLITE_FULL: words = "磁盘已满"; break;
    case SQLITE_IOERR: words = "读写出错"; break;
    case SQLITE_PERM:
    case SQLITE_AUTH: words = "没有权限"; break;
    case SQLITE_NOMEM: words = "内存不足"; break;
    case SQLITE_CANTOPEN:
        words = os::pathExists(folderOf(utf8Path)) ? "文件无法打开或创建" : "所在的文件夹不存在";
        break;
    }
    return local(words) + local("（") + fromUtf8(sqliteMessage) + local("）");
}

Text described(const Text& path, const char* failure, const Text& reason) {
    return local("采集记录“") + path + local("”") + local(failure) + local("：") + reason;
}

// What each failure says after the file's name.
constexpr const char* kCannotUse = "无法使用";
constexpr const char* kCannotWrite = "无法写入";
constexpr const char* kCannotRead = "无法读取";

} // namespace

Text harvestRecordPath(std::string_view folder) {
    return fromUtf8(std::string(folder) + "/" + std::string(kHarvestRecordFileName));
}

struct HarvestRecord::Database {
    explicit Database(const Text& recordPath) : path(recordPath), utf8Path(toUtf8(recordPath)) {}

    // Records why `code` ended an operation; always false, for the caller to return.
    bool failed(const char* failure, int code) {
        const char* message = connection ? sqlite3_errmsg(connection.get()) : sqlite3_errstr(code);
        // The message of a failed step belongs to the connection; one of a refusal this code
        // decided on (a read-only file) does not.
        if (connection && sqlite3_errcode(connection.get()) != code) message = sqlite3_errstr(code);
        lastError = described(path, failure, reasonOf(code, message, utf8Path));
        return false;
    }
    bool refused(const Text& reason) {
        lastError = described(path, kCannotUse, reason);
        return false;
    }

    bool connect();
    bool identify();
    bool acceptable(const record::SchemaCheck& check);
    bool chooseJournal();
    bool checkSchema();
    bool prepare();
    bool settleLeftMarks(Settlement& settlement);
    // Inside a write transaction: the mark's comments become written (`done`) or new again.
    bool closeMark(PendingId mark, bool done);
    // Inside a write transaction: closes the marks whose articles arrived since the last one.
    bool closeArrived();
    // Closes them in a transaction of their own (when no mark follows: counting, closing).
    bool flushArrived();
    ~Database() { flushArrived(); }

    Text path;
    std::string utf8Path;
    Text lastError;
    std::set<PendingId> ownMarks; // made by this record and neither done nor dropped yet
    // Marks whose article is in place, not yet closed in the file. Closing them rides on the
    // next mark's transaction, halving what the record costs an article; should the program
    // end first, the next open finds their articles in place and closes them the same way.
    std::vector<PendingId> arrived;
    Connection connection;
    // Prepared once: isKnown runs for every comment of every page. Declared after the
    // connection, so that they are finalised before it closes.
    Statement known, addFolder, folderId, addArticle, addComment, commentsDone, commentsDropped,
        removeArticle, leftArticles, doneCount;
};

bool HarvestRecord::Database::connect() {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(utf8Path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    connection.reset(db); // a connection that failed to open must be closed all the same
    if (opened != SQLITE_OK) return failed(kCannotUse, opened);
    // SQLite opens a file it may not write for reading, without a word; a run would then
    // fail at its first mark.
    if (sqlite3_db_readonly(db, "main") == 1) return failed(kCannotUse, SQLITE_READONLY);
    sqlite3_busy_timeout(db, kBusyWaitMilliseconds);
    const int locking = record::execute(db, "PRAGMA locking_mode = EXCLUSIVE");
    return locking == SQLITE_OK || failed(kCannotUse, locking);
}

bool HarvestRecord::Database::identify() {
    // The first reads of the file: one that is no database, a damaged one and one that
    // another process holds are all told apart here, before anything is written.
    return acceptable(record::inspectSchema(connection.get()));
}

bool HarvestRecord::Database::acceptable(const record::SchemaCheck& check) {
    switch (check.state) {
    case record::SchemaState::Current: return true;
    case record::SchemaState::Foreign: return refused(local("不是采集记录文件（其中是别的程序的数据）"));
    case record::SchemaState::TooNew:
        return refused(local("它由较新版本的程序写成（记录版本 ") + integerToText(check.version) +
                       local("，本程序只认得到版本 ") + integerToText(record::currentSchemaVersion()) +
                       local("），请使用新版程序"));
    case record::SchemaState::Failed: break;
    }
    return failed(kCannotUse, sqlite3_errcode(connection.get()));
}

bool HarvestRecord::Database::chooseJournal() {
    sqlite3* db = connection.get();
    Statement journal(db, "PRAGMA journal_mode = WAL");
    if (!journal.with({}).next()) return failed(kCannotUse, journal.result());
    const bool wal = journal.text(0) == "wal";
    journal.finish();
    const int synchronous =
        record::execute(db, wal ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
    if (synchronous != SQLITE_OK) return failed(kCannotUse, synchronous);
    // A checkpoint waits for the disk; at SQLite's default (every 1 000 pages) a run of
    // 1 000 articles met one every hundred articles, most of what the record cost it. A
    // WAL of up to 32 MiB is checkpointed when the record closes instead.
    if (wal) record::execute(db, "PRAGMA wal_autocheckpoint = 8192");
    return true;
}

bool HarvestRecord::Database::checkSchema() {
    WriteTransaction transaction(connection.get());
    if (transaction.begun() != SQLITE_OK) return failed(kCannotUse, transaction.begun());
    // Asked again under the write lock: another process may have changed the file since.
    if (!acceptable(record::bringSchemaUpToDate(connection.get()))) return false;
    // The commit is the proof that the record takes writes, before any run relies on it.
    const int committed = transaction.commit();
    return committed == SQLITE_OK || failed(kCannotUse, committed);
}

bool HarvestRecord::Database::prepare() {
    sqlite3* db = connection.get();
    struct Entry {
        Statement* statement;
        const char* sql;
    };
    const Entry entries[] = {
        {&known, "SELECT 1 FROM comment WHERE folder = (SELECT id FROM folder WHERE path = ?1)"
                 " AND thread = ?2 AND comment_id = ?3"},
        {&addFolder, "INSERT OR IGNORE INTO folder (path) VALUES (?1)"},
        {&folderId, "SELECT id FROM folder WHERE path = ?1"},
        {&addArticle, "INSERT INTO article (path, size, hash) VALUES (?1, ?2, ?3)"},
        // A comment already known keeps its state: written stays written, and one pending
        // stays with the article it went into first.
        {&addComment,
         "INSERT OR IGNORE INTO comment (folder, thread, comment_id, pending) VALUES (?1, ?2, ?3, ?4)"},
        {&commentsDone, "UPDATE comment SET pending = NULL WHERE pending = ?1"},
        {&commentsDropped, "DELETE FROM comment WHERE pending = ?1"},
        {&removeArticle, "DELETE FROM article WHERE id = ?1"},
        {&leftArticles, "SELECT id, path, size, hash FROM article"},
        {&doneCount, "SELECT count(*) FROM comment WHERE pending IS NULL"},
    };
    for (const Entry& entry : entries) {
        *entry.statement = Statement(db, entry.sql);
        if (entry.statement->result() != SQLITE_OK) return failed(kCannotUse, entry.statement->result());
    }
    return true;
}

bool HarvestRecord::Database::closeMark(PendingId mark, bool done) {
    Statement& comments = done ? commentsDone : commentsDropped;
    if (!comments.with({mark}).run()) return failed(kCannotWrite, comments.result());
    if (!removeArticle.with({mark}).run()) return failed(kCannotWrite, removeArticle.result());
    if (sqlite3_changes(connection.get()) == 1) return true;
    // Cleared since it was made, or never made: nothing was recorded for it.
    lastError = described(path, kCannotWrite, local("没有这篇文章的待定记录（记录已被清空？）"));
    return false;
}

bool HarvestRecord::Database::closeArrived() {
    for (const PendingId mark : arrived) {
        if (!closeMark(mark, true)) return false;
        ownMarks.erase(mark);
    }
    arrived.clear();
    return true;
}

bool HarvestRecord::Database::flushArrived() {
    if (arrived.empty() || !connection) return true;
    WriteTransaction transaction(connection.get());
    if (transaction.begun() != SQLITE_OK) return failed(kCannotWrite, transaction.begun());
    if (!closeArrived()) return false;
    const int committed = transaction.commit();
    return committed == SQLITE_OK || failed(kCannotWrite, committed);
}

bool HarvestRecord::Database::settleLeftMarks(Settlement& settlement) {
    struct Left {
        PendingId mark;
        std::string path;
        record::Fingerprint fingerprint;
    };
    std::vector<Left> left;
    leftArticles.with({});
    while (leftArticles.next()) {
        const PendingId mark = leftArticles.integer(0);
        if (ownMarks.count(mark)) continue;
        left.push_back({mark,
                        leftArticles.text(1),
                        {leftArticles.integer(2), static_cast<uint64_t>(leftArticles.integer(3))}});
    }
    leftArticles.finish();
    if (leftArticles.result() != SQLITE_DONE) return failed(kCannotRead, leftArticles.result());
    if (left.empty()) return true;

    WriteTransaction transaction(connection.get());
    if (transaction.begun() != SQLITE_OK) return failed(kCannotWrite, transaction.begun());
    Settlement found;
    for (const Left& article : left) {
        const bool arrived = record::fingerprintOfFile(article.path) == article.fingerprint;
        if (!closeMark(article.mark, arrived)) return false;
        ++(arrived ? found.arrived : found.missing);
    }
    const int committed = transaction.commit();
    if (committed != SQLITE_OK) return failed(kCannotWrite, committed);
    settlement = found;
    return true;
}

HarvestRecordOpening HarvestRecord::open(const Text& path) {
    auto database = std::make_unique<Database>(path);
    HarvestRecordOpening opening;
    if (!database->connect() || !database->identify() || !database->chooseJournal() ||
        !database->checkSchema() || !database->prepare() || !database->settleLeftMarks(opening.settled)) {
        opening.error = database->lastError;
        return opening;
    }
    opening.record.emplace(HarvestRecord(std::move(database)));
    return opening;
}

HarvestRecord::HarvestRecord(std::unique_ptr<Database> database) : db_(std::move(database)) {}
HarvestRecord::~HarvestRecord() = default;
HarvestRecord::HarvestRecord(HarvestRecord&&) noexcept = default;
HarvestRecord& HarvestRecord::operator=(HarvestRecord&&) noexcept = default;

bool HarvestRecord::isKnown(const Text& folder, const Text& thread, const Text& commentId) {
    return areKnown(folder, thread, {commentId}).front();
}

std::vector<bool> HarvestRecord::areKnown(const Text& folder, const Text& thread,
                                          const TextList& commentIds) {
    const std::string utf8Folder = toUtf8(folder), utf8Thread = toUtf8(thread);
    std::vector<bool> answers;
    answers.reserve(commentIds.size());
    for (const Text& id : commentIds) {
        const std::string utf8Id = toUtf8(id);
        const bool found = db_->known.with({utf8Folder, utf8Thread, utf8Id}).next();
        if (!found && db_->known.result() != SQLITE_DONE) db_->failed(kCannotRead, db_->known.result());
        db_->known.finish();
        answers.push_back(found);
    }
    return answers;
}

HarvestRecord::PendingId HarvestRecord::markPending(const Text& folder, const Text& thread,
                                                    const TextList& commentIds, const Text& articlePath,
                                                    std::string_view articleBytes) {
    Database& d = *db_;
    const auto failed = [&d](const char* failure, int code) -> PendingId {
        d.failed(failure, code);
        return 0;
    };
    const std::string utf8Folder = toUtf8(folder), utf8Thread = toUtf8(thread);
    const record::Fingerprint fingerprint = record::fingerprintOf(articleBytes);
    WriteTransaction transaction(d.connection.get());
    if (transaction.begun() != SQLITE_OK) return failed(kCannotWrite, transaction.begun());
    if (!d.closeArrived()) return 0;
    if (!d.addFolder.with({utf8Folder}).run()) return failed(kCannotWrite, d.addFolder.result());
    if (!d.folderId.with({utf8Folder}).next()) return failed(kCannotRead, d.folderId.result());
    const int64_t folderId = d.folderId.integer(0);
    d.folderId.finish();
    if (!d.addArticle.with({toUtf8(articlePath), fingerprint.size, static_cast<int64_t>(fingerprint.hash)})
             .run())
        return failed(kCannotWrite, d.addArticle.result());
    const PendingId mark = sqlite3_last_insert_rowid(d.connection.get());
    for (const Text& id : commentIds) {
        const std::string utf8Id = toUtf8(id);
        if (!d.addComment.with({folderId, utf8Thread, utf8Id, mark}).run())
            return failed(kCannotWrite, d.addComment.result());
    }
    const int committed = transaction.commit();
    if (committed != SQLITE_OK) return failed(kCannotWrite, committed);
    d.ownMarks.insert(mark);
    return mark;
}

bool HarvestRecord::finishMark(PendingId mark, bool done) {
    Database& d = *db_;
    if (done) {
        if (!d.ownMarks.count(mark)) {
            d.lastError = described(d.path, kCannotWrite, local("没有这篇文章的待定记录（记录已被清空？）"));
            return false;
        }
        d.arrived.push_back(mark);
        return true;
    }
    WriteTransaction transaction(d.connection.get());
    if (transaction.begun() != SQLITE_OK) return d.failed(kCannotWrite, transaction.begun());
    if (!d.closeArrived() || !d.closeMark(mark, done)) return false;
    const int committed = transaction.commit();
    if (committed != SQLITE_OK) return d.failed(kCannotWrite, committed);
    d.ownMarks.erase(mark);
    return true;
}

bool HarvestRecord::markDone(PendingId mark) {
    return finishMark(mark, true);
}

bool HarvestRecord::dropPending(PendingId mark) {
    return finishMark(mark, false);
}

HarvestRecord::Settlement HarvestRecord::settle() {
    Settlement settlement;
    db_->settleLeftMarks(settlement);
    return settlement;
}

bool HarvestRecord::clear() {
    Database& d = *db_;
    {
        WriteTransaction transaction(d.connection.get());
        if (transaction.begun() != SQLITE_OK) return d.failed(kCannotWrite, transaction.begun());
        const int emptied = record::execute(d.connection.get(),
                                            "DELETE FROM comment; DELETE FROM article; DELETE FROM folder");
        if (emptied != SQLITE_OK) return d.failed(kCannotWrite, emptied);
        const int committed = transaction.commit();
        if (committed != SQLITE_OK) return d.failed(kCannotWrite, committed);
    }
    d.ownMarks.clear();
    d.arrived.clear();
    // The space goes back to the disk; should that fail (a full disk has no room for the
    // copy VACUUM makes), the record is empty all the same, only larger than need be.
    record::execute(d.connection.get(), "VACUUM");
    record::execute(d.connection.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

long long HarvestRecord::commentCount() {
    Database& d = *db_;
    if (!d.flushArrived()) return -1;
    if (!d.doneCount.with({}).next()) {
        d.failed(kCannotRead, d.doneCount.result());
        return -1;
    }
    const long long count = d.doneCount.integer(0);
    d.doneCount.finish();
    return count;
}

long long HarvestRecord::sizeBytes() const {
    long long total = 0;
    for (const char* suffix : {"", "-wal", "-journal"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(os::toPath(db_->utf8Path + suffix), error);
        if (!error) total += static_cast<long long>(size);
    }
    return total;
}

const Text& HarvestRecord::path() const {
    return db_->path;
}

const Text& HarvestRecord::lastError() const {
    return db_->lastError;
}

} // namespace lilan
