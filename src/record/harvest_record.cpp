// The record in SQLite, with the pending log beside it.
//
// What an article costs: one append to the pending log before it takes its name, nothing
// once it is in place. The database is written for many arrived articles at once, in one
// transaction (kArticlesPerWrite), and when the record closes. A process that ends before
// that leaves their entries in the log, and the next open settles them by their files: so
// a kill neither loses a comment nor repeats one, and a run pays a commit per few hundred
// articles instead of two per article.
//
// The journal: WAL, with synchronous = NORMAL. A commit then only appends to the WAL file,
// without waiting for the disk; the disk is waited for at checkpoints. A process that is
// killed loses nothing it committed (the system holds the written bytes). A power cut may
// lose the last commits and the log's last entries, but never makes the record claim more
// than was written: a comment is recorded only once its article is in place, so it may come
// again but never counts as written when it was not. The articles themselves are placed
// without waiting for the disk either. Where WAL is unavailable, the rollback journal with
// synchronous = FULL gives the same promise.
//
// The locking: exclusive for the connection's life. Two runs on one record at a time would
// both take the same new comments; the second is refused at its open instead, after a
// short wait. With exclusive locking the WAL needs no shared-memory file either, which
// keeps the record working on network drives. The pending log is only ever touched by the
// holder of that lock.
#include "record/harvest_record.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <unordered_map>

#include <sqlite3.h>

#include "os/files.h"
#include "os/system.h"
#include "record/database.h"
#include "record/fingerprint.h"
#include "record/known_ids.h"
#include "record/pending_log.h"
#include "record/schema.h"
#include "text/encoding.h"

namespace lilan {
namespace {

using record::CommentIdList;
using record::KnownIds;
using record::PendingArticle;
using record::PendingLog;
using record::Statement;
using record::WriteTransaction;

// The pending log's name: the record's with this added, as SQLite names its journals.
constexpr std::string_view kPendingLogSuffix = "-pending";

// How many arrived articles are written to the database at once. A commit costs about as
// much as a few articles' worth of work; the log holds the articles meanwhile, and the next
// open reads at most this many files to settle them.
constexpr size_t kArticlesPerWrite = 256;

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

Text reasonOfErrno(int error) {
    const char* words = "读写出错";
    switch (error) {
    case ENOSPC: words = "磁盘已满"; break;
    case EACCES:
    case EPERM: words = "没有权限"; break;
    case EROFS: words = "文件或所在的文件夹只读，无法写入"; break;
    }
    const os::SystemReason system = os::systemReason(error);
    return local(words) + local("（") + convertLenient(system.text, system.charset.c_str(), "GB18030") +
           local("）");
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
    explicit Database(const Text& recordPath)
        : path(recordPath), utf8Path(toUtf8(recordPath)), logPath(utf8Path + std::string(kPendingLogSuffix)) {
    }

    // Records why `code` ended an operation; always false, for the caller to return.
    bool failed(const char* failure, int code) {
        const char* message = connection ? sqlite3_errmsg(connection.get()) : sqlite3_errstr(code);
        // The message of a failed step belongs to the connection; one of a refusal this code
        // decided on (a read-only file) does not.
        if (connection && sqlite3_errcode(connection.get()) != code) message = sqlite3_errstr(code);
        lastError = described(path, failure, reasonOf(code, message, utf8Path));
        return false;
    }
    // The same for a failure of the pending log, an errno value.
    bool logFailed(const char* failure, int error) {
        lastError = described(path, failure, reasonOfErrno(error));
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
    // Settles what the log holds from an earlier process, then starts it afresh.
    bool settleLeftArticles(Settlement& settlement);

    // The comment ids known in a thread of a folder, read from the file at their first use
    // and kept up to date with this record's marks since; nullptr when the read failed.
    KnownIds* knownIn(const std::string& folder, const std::string& thread);
    // The folder's id in the file, 0 when it has none; -1 when that could not be read.
    int64_t storedFolderId(const std::string& folder);
    // Writes the comments of `articles` in one transaction.
    bool store(const std::vector<PendingArticle>& articles);
    // Writes the articles that arrived since the last write, and empties the log when no
    // article is on its way.
    bool flush();
    ~Database() {
        if (flush() && ownMarks.empty()) log.removeIfEmpty();
    }

    Text path;
    std::string utf8Path;
    std::string logPath;
    Text lastError;
    Connection connection;
    // Prepared once, and declared after the connection so that they are finalised before it
    // closes.
    Statement folderId, addFolder, threadIds, addRow, commentTotal;
    PendingLog log;
    // Key: folder, a zero byte, thread. Only this process writes the file while it is open,
    // so what was read once stays true with this record's own marks added.
    std::unordered_map<std::string, KnownIds> known;
    std::unordered_map<std::string, int64_t> folderIds; // as committed to the file; 0: not there
    std::map<PendingId, PendingArticle> ownMarks;       // on their way: neither done nor dropped
    std::vector<PendingArticle> arrived;                // in place, not yet in the file
    PendingId lastMark = 0;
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
        {&folderId, "SELECT id FROM folder WHERE path = ?1"},
        {&addFolder, "INSERT OR IGNORE INTO folder (path) VALUES (?1)"},
        {&threadIds, "SELECT comment_ids FROM harvest WHERE folder = ?1 AND thread = ?2"},
        {&addRow, "INSERT INTO harvest (folder, thread, comment_ids, count) VALUES (?1, ?2, ?3, ?4)"},
        {&commentTotal, "SELECT coalesce(sum(count), 0) FROM harvest"},
    };
    for (const Entry& entry : entries) {
        *entry.statement = Statement(db, entry.sql);
        if (entry.statement->result() != SQLITE_OK) return failed(kCannotUse, entry.statement->result());
    }
    return true;
}

int64_t HarvestRecord::Database::storedFolderId(const std::string& folder) {
    if (const auto found = folderIds.find(folder); found != folderIds.end()) return found->second;
    if (!folderId.with({folder}).next()) {
        if (folderId.result() != SQLITE_DONE) {
            failed(kCannotRead, folderId.result());
            return -1;
        }
        folderIds.emplace(folder, 0); // until a write adds it
        return 0;
    }
    const int64_t id = folderId.integer(0);
    folderId.finish();
    folderIds.emplace(folder, id);
    return id;
}

KnownIds* HarvestRecord::Database::knownIn(const std::string& folder, const std::string& thread) {
    std::string key = folder;
    key.push_back('\0');
    key += thread;
    if (const auto found = known.find(key); found != known.end()) return &found->second;
    KnownIds ids;
    const int64_t folder_ = storedFolderId(folder);
    if (folder_ < 0) return nullptr;
    if (folder_ > 0) {
        threadIds.with({folder_, thread});
        while (threadIds.next())
            CommentIdList::fromEncoded(threadIds.text(0)).forEach([&ids](std::string&& id) {
                ids.insert(id);
            });
        threadIds.finish();
        if (threadIds.result() != SQLITE_DONE) {
            failed(kCannotRead, threadIds.result());
            return nullptr;
        }
    }
    return &known.emplace(std::move(key), std::move(ids)).first->second;
}

bool HarvestRecord::Database::store(const std::vector<PendingArticle>& articles) {
    // One row for each thread of a folder, however many of its articles arrived: a row costs
    // as much to write as many ids do.
    std::map<std::pair<std::string_view, std::string_view>, CommentIdList> rows;
    for (const PendingArticle& article : articles)
        if (!article.commentIds.empty()) rows[{article.folder, article.thread}].append(article.commentIds);
    WriteTransaction transaction(connection.get());
    if (transaction.begun() != SQLITE_OK) return failed(kCannotWrite, transaction.begun());
    // Folders added here count as stored only once the transaction is.
    std::unordered_map<std::string, int64_t> added;
    for (const auto& [key, ids] : rows) {
        const std::string folderPath(key.first);
        int64_t folder = storedFolderId(folderPath);
        if (folder < 0) return false;
        if (folder == 0) {
            if (const auto found = added.find(folderPath); found != added.end()) {
                folder = found->second;
            } else {
                if (!addFolder.with({folderPath}).run()) return failed(kCannotWrite, addFolder.result());
                folder = sqlite3_last_insert_rowid(connection.get());
                added.emplace(folderPath, folder);
            }
        }
        if (!addRow.with({folder, key.second, ids.encoded(), ids.count()}).run())
            return failed(kCannotWrite, addRow.result());
    }
    const int committed = transaction.commit();
    if (committed != SQLITE_OK) return failed(kCannotWrite, committed);
    for (const auto& [folderPath, id] : added)
        folderIds.insert_or_assign(folderPath, id);
    return true;
}

bool HarvestRecord::Database::flush() {
    if (!connection) return true;
    if (!arrived.empty()) {
        if (!store(arrived)) return false;
        arrived.clear();
    }
    // Emptying the log can wait for a moment when nothing is on its way; entries left in it
    // meanwhile are known already and would change nothing if read again.
    if (ownMarks.empty() && !log.isEmpty()) {
        if (const int error = log.empty(); error != 0) return logFailed(kCannotWrite, error);
    }
    return true;
}

bool HarvestRecord::Database::settleLeftArticles(Settlement& settlement) {
    int error = 0;
    std::optional<std::vector<PendingArticle>> left = PendingLog::readLeft(logPath, error);
    if (!left) return logFailed(kCannotRead, error);
    Settlement found;
    std::vector<PendingArticle> inPlace;
    for (PendingArticle& article : *left) {
        if (record::fingerprintOfFile(article.path) != article.fingerprint) {
            ++found.missing;
            continue;
        }
        ++found.arrived;
        // An earlier process may have stored the article and ended before it emptied the log.
        KnownIds* ids = knownIn(article.folder, article.thread);
        if (!ids) return false;
        CommentIdList fresh;
        article.commentIds.forEach([ids, &fresh](std::string&& id) {
            if (ids->insert(id)) fresh.add(id);
        });
        article.commentIds = std::move(fresh);
        inPlace.push_back(std::move(article));
    }
    if (!inPlace.empty() && !store(inPlace)) return false;
    // Emptied only now: had the store failed, the entries would wait for the next open.
    if (const int opened = log.open(logPath); opened != 0) return logFailed(kCannotUse, opened);
    settlement = found;
    return true;
}

HarvestRecordOpening HarvestRecord::open(const Text& path) {
    auto database = std::make_unique<Database>(path);
    HarvestRecordOpening opening;
    if (!database->connect() || !database->identify() || !database->chooseJournal() ||
        !database->checkSchema() || !database->prepare() || !database->settleLeftArticles(opening.settled)) {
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
    const KnownComments known = knownIn(folder, thread);
    std::vector<bool> answers;
    answers.reserve(commentIds.size());
    for (const Text& id : commentIds)
        answers.push_back(known.contains(id));
    return answers;
}

KnownComments HarvestRecord::knownIn(const Text& folder, const Text& thread) {
    return KnownComments(db_->knownIn(toUtf8(folder), toUtf8(thread)));
}

bool KnownComments::contains(const Text& commentId) const {
    return ids_ && ids_->containsLocal(commentId);
}

HarvestRecord::PendingId HarvestRecord::markPending(const Text& folder, const Text& thread,
                                                    const TextList& commentIds, const Text& articlePath,
                                                    std::string_view articleBytes) {
    Database& d = *db_;
    PendingArticle article{
        toUtf8(folder), toUtf8(thread), toUtf8(articlePath), record::fingerprintOf(articleBytes), {}};
    KnownIds* known = d.knownIn(article.folder, article.thread);
    if (!known) return 0;
    // Only the comments this article makes known are its own: one already known stays
    // with the article it went into first.
    article.commentIds.reserve(commentIds.size() * 20);
    for (const Text& id : commentIds) {
        // Ids are digits, which are the same bytes in UTF-8.
        const std::string converted = isAsciiDigits(id) ? std::string() : toUtf8(id);
        const std::string_view utf8Id = converted.empty() ? std::string_view(id) : converted;
        if (known->insert(utf8Id)) article.commentIds.add(utf8Id);
    }
    if (const int error = d.log.append(article); error != 0) {
        article.commentIds.forEach([known](std::string&& id) { known->erase(id); });
        d.logFailed(kCannotWrite, error);
        return 0;
    }
    const PendingId mark = ++d.lastMark;
    d.ownMarks.emplace(mark, std::move(article));
    return mark;
}

bool HarvestRecord::finishMark(PendingId mark, bool done) {
    Database& d = *db_;
    const auto found = d.ownMarks.find(mark);
    if (found == d.ownMarks.end()) {
        // Cleared since it was made, or never made: nothing was recorded for it.
        d.lastError = described(d.path, kCannotWrite, local("没有这篇文章的待定记录（记录已被清空？）"));
        return false;
    }
    PendingArticle article = std::move(found->second);
    d.ownMarks.erase(found);
    if (!done) {
        if (KnownIds* known = d.knownIn(article.folder, article.thread))
            article.commentIds.forEach([known](std::string&& id) { known->erase(id); });
        return true;
    }
    d.arrived.push_back(std::move(article));
    // Should this write fail, the log still holds the articles, and the next one tries again.
    return d.arrived.size() < kArticlesPerWrite || d.flush();
}

bool HarvestRecord::markDone(PendingId mark) {
    return finishMark(mark, true);
}

bool HarvestRecord::dropPending(PendingId mark) {
    return finishMark(mark, false);
}

bool HarvestRecord::clear() {
    Database& d = *db_;
    {
        WriteTransaction transaction(d.connection.get());
        if (transaction.begun() != SQLITE_OK) return d.failed(kCannotWrite, transaction.begun());
        const int emptied = record::execute(d.connection.get(), "DELETE FROM harvest; DELETE FROM folder");
        if (emptied != SQLITE_OK) return d.failed(kCannotWrite, emptied);
        const int committed = transaction.commit();
        if (committed != SQLITE_OK) return d.failed(kCannotWrite, committed);
    }
    d.known.clear();
    d.folderIds.clear();
    d.ownMarks.clear();
    d.arrived.clear();
    if (const int error = d.log.empty(); error != 0) return d.logFailed(kCannotWrite, error);
    // The space goes back to the disk; should that fail (a full disk has no room for the
    // copy VACUUM makes), the record is empty all the same, only larger than need be.
    record::execute(d.connection.get(), "VACUUM");
    record::execute(d.connection.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

long long HarvestRecord::commentCount() {
    Database& d = *db_;
    if (!d.flush()) return -1;
    if (!d.commentTotal.with({}).next()) {
        d.failed(kCannotRead, d.commentTotal.result());
        return -1;
    }
    const long long count = d.commentTotal.integer(0);
    d.commentTotal.finish();
    return count;
}

long long HarvestRecord::sizeBytes() const {
    long long total = 0;
    for (const std::string_view suffix :
         {std::string_view(), std::string_view("-wal"), std::string_view("-journal"), kPendingLogSuffix}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(os::toPath(db_->utf8Path + std::string(suffix)), error);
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
