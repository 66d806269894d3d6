#include "record/schema.h"

#include <iterator>
#include <string>

#include <sqlite3.h>

#include "record/database.h"

namespace lilan::record {
namespace {

// The steps from one version to the next; step i brings a record from version i to i + 1.
// A new version appends its step here and never changes an earlier one: records written by
// earlier programs go through every step after their own version.
//
// Version 1: a comment is known per output folder, comment thread and comment id (the same
// comment written into another folder is another matter). Folders are stored once each, as
// their paths are long and repeat for every comment. A comment whose article is still on
// its way points to that article (`pending`); once the article is in place that is
// cleared. The article row keeps what the next start needs to see whether it arrived.
constexpr const char* kSteps[] = {
    R"(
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
    )",
};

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
        if (execute(db, kSteps[step]) != SQLITE_OK) return {SchemaState::Failed, version};
    // Written even when nothing changed: the caller commits this as its proof that the
    // record can be written, before a run relies on it.
    if (!setPragma(db, "application_id", kApplicationId) ||
        !setPragma(db, "user_version", currentSchemaVersion()))
        return {SchemaState::Failed, version};
    return found;
}

} // namespace lilan::record
