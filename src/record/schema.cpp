#include "record/schema.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "os/files.h"
#include "record/database.h"

namespace lilan::record {
namespace {

// The steps from one version to the next; step i brings a record from version i to i + 1.
// A new version appends its step here and never changes an earlier one: records written by
// earlier programs go through every step after their own version.
using Step = bool (*)(sqlite3* db);

// The first version fingerprinted an article by 64-bit FNV-1a over its bytes.
bool firstVersionArticleInPlace(const std::string& path, int64_t size, uint64_t hash) {
    const std::optional<std::string> bytes = os::readFile(path);
    if (!bytes || static_cast<int64_t>(bytes->size()) != size) return false;
    uint64_t found = 0xcbf29ce484222325ULL;
    for (const char c : *bytes) {
        found ^= static_cast<unsigned char>(c);
        found *= 0x100000001b3ULL;
    }
    return found == hash;
}

// Version 1: a comment is known per output folder, comment thread and comment id (the same
// comment written into another folder is another matter). Folders are stored once each, as
// their paths are long and repeat for every comment. A comment whose article is still on
// its way points to that article (`pending`); once the article is in place that is
// cleared. The article row keeps what the next start needs to see whether it arrived.
bool createCommentTables(sqlite3* db) {
    return execute(db, R"(
    CREATE TABLE folder (
        id INTEGER PRIMARY KEY,
        path TEXT NOT NULL UNIQUE
    );
    CREATE TABLE article (
        id INTEGER PRIMARY KEY,
        path TEXT NOT NULL,
        size INTEGER NOT NULL,
        hash INTEGER NOT NULL
    );
    CREATE TABLE comment (
        folder INTEGER NOT NULL,
        thread TEXT NOT NULL,
        comment_id TEXT NOT NULL,
        pending INTEGER,
        PRIMARY KEY (folder, thread, comment_id)
    ) WITHOUT ROWID;
    CREATE INDEX comment_pending ON comment (pending) WHERE pending IS NOT NULL;
    )") == SQLITE_OK;
}

// Version 2: a row per thread's comments written at once (an article's, or a few hundred
// articles') instead of a row per comment, which made every article cost twenty index
// insertions; articles on their way live in the pending log beside the database instead
// of in it. A row's ids are a CommentIdList's text (comment_ids.h). Marks version 1 left
// pending are settled by their files first, as an open of version 1 would have.
bool groupCommentsByThread(sqlite3* db) {
    Statement left(db, "SELECT id, path, size, hash FROM article");
    Statement arrived(db, "UPDATE comment SET pending = NULL WHERE pending = ?1");
    std::vector<int64_t> marks;
    left.with({});
    while (left.next()) {
        if (firstVersionArticleInPlace(left.text(1), left.integer(2), static_cast<uint64_t>(left.integer(3))))
            marks.push_back(left.integer(0));
    }
    left.finish();
    if (left.result() != SQLITE_DONE) return false;
    for (const int64_t mark : marks)
        if (!arrived.with({mark}).run()) return false;
    return execute(db, R"(
    CREATE TABLE harvest (
        folder INTEGER NOT NULL,
        thread TEXT NOT NULL,
        comment_ids TEXT NOT NULL,
        count INTEGER NOT NULL
    );
    CREATE INDEX harvest_thread ON harvest (folder, thread);
    INSERT INTO harvest (folder, thread, comment_ids, count)
        SELECT folder, thread,
               group_concat(replace(replace(comment_id, '\', '\\'), char(10), '\n') || char(10), ''),
               count(*)
        FROM comment WHERE pending IS NULL GROUP BY folder, thread;
    DROP TABLE comment;
    DROP TABLE article;
    )") == SQLITE_OK;
}

constexpr Step kSteps[] = {createCommentTables, groupCommentsByThread};

// A pragma's integer value; -1 when it could not be read.
long long pragmaValue(sqlite3* db, const char* sql) {
    Statement read(db, sql);
    if (read.result() != SQLITE_OK || !read.with({}).next()) return -1;
    const long long value = read.integer(0);
    read.finish();
    return value;
}

bool setPragma(sqlite3* db, const char* name, long long value) {
    const std::string sql = std::string("PRAGMA ") + name + " = " + std::to_string(value);
    return execute(db, sql.c_str()) == SQLITE_OK;
}

} // namespace

int currentSchemaVersion() {
    return static_cast<int>(std::size(kSteps));
}

SchemaCheck inspectSchema(sqlite3* db) {
    // Each read stops the inspection when it fails, so that its error stays the
    // connection's latest for the caller to report.
    const long long version = pragmaValue(db, "PRAGMA user_version");
    if (version < 0) return {SchemaState::Failed, 0};
    const long long application = pragmaValue(db, "PRAGMA application_id");
    if (application < 0) return {SchemaState::Failed, 0};
    const long long objects = pragmaValue(db, "SELECT count(*) FROM sqlite_master");
    if (objects < 0) return {SchemaState::Failed, 0};
    const bool empty = objects == 0 && version == 0 && application == 0;
    if (!empty && application != kApplicationId) return {SchemaState::Foreign, static_cast<int>(version)};
    if (version > currentSchemaVersion()) return {SchemaState::TooNew, static_cast<int>(version)};
    return {SchemaState::Current, static_cast<int>(version)};
}

SchemaCheck bringSchemaUpToDate(sqlite3* db) {
    const SchemaCheck found = inspectSchema(db);
    if (found.state != SchemaState::Current) return found;
    const int version = found.version;
    for (int step = version; step < currentSchemaVersion(); ++step)
        if (!kSteps[step](db)) return {SchemaState::Failed, version};
    // Written even when nothing changed: the caller commits this as its proof that the
    // record can be written, before a run relies on it.
    if (!setPragma(db, "application_id", kApplicationId) ||
        !setPragma(db, "user_version", currentSchemaVersion()))
        return {SchemaState::Failed, version};
    return found;
}

} // namespace lilan::record
