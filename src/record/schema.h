// The record's tables and how an older record is brought up to the tables this program
// uses. The version lives in the file's header (PRAGMA user_version) and the file is
// marked as this program's (PRAGMA application_id), so that a database of another program
// that happens to lie there is never taken for an empty record and changed.
#pragma once

struct sqlite3;

namespace lilan::record {

// "LLWZ": the application id in the header of every record file.
inline constexpr int kApplicationId = 0x4C4C575A;

enum class SchemaState {
    Current, // a record of this program's (made or upgraded already, or to be)
    Foreign, // an SQLite database, but not a record: it holds tables of its own
    TooNew,  // written by a later program, with tables this one does not know
    Failed,  // SQLite refused; its error code and message are on the connection
};

struct SchemaCheck {
    SchemaState state = SchemaState::Failed;
    int version = 0; // the file's version as found
};

// The version this program writes.
int currentSchemaVersion();

// What the database is, read without writing: an empty database or a record this program
// can bring up to date (Current), or why not. Asked before anything is changed, so that
// the file of another program is left exactly as it was.
SchemaCheck inspectSchema(sqlite3* db);

// Inside a write transaction the caller holds: creates the tables in an empty database,
// runs the upgrade steps an older record still needs, or tells why it will not.
SchemaCheck bringSchemaUpToDate(sqlite3* db);

} // namespace lilan::record
