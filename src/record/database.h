// The little of SQLite's C interface the record uses, with its handles owned: a statement
// prepared once and used many times, and a write transaction that rolls back unless it is
// committed. Inside src/record only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace lilan::record {

// What a statement's placeholders take, in order: text (bound as UTF-8) or integers.
using Value = std::variant<std::string_view, int64_t>;

class Statement {
public:
    Statement() = default;
    // Prepares `sql` on `db`; result() is not SQLITE_OK when it could not be, and stays so:
    // such a statement binds and steps nothing.
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Starts a use: forgets the previous one and binds `values` to the placeholders.
    Statement& with(std::initializer_list<Value> values);
    // Steps once: true while a row is there to read. At the end, or on a failure, false;
    // result() then tells which (SQLITE_DONE or the error).
    bool next();
    // Steps to the end; true when that ended without an error.
    bool run();
    // Ends the current use, so that no read stays open behind it.
    void finish();
    int result() const { return result_; }

    int64_t integer(int column) const;
    std::string text(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
    int result_ = 0;
};

// Runs statements without rows or placeholders; the SQLite result code.
int execute(sqlite3* db, const char* sql);

// A write transaction, begun at once (BEGIN IMMEDIATE) so that the lock is taken before
// anything is read, and rolled back unless commit() succeeds.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // SQLITE_OK when the transaction was begun.
    int begun() const { return begun_; }
    // SQLITE_OK when what it wrote is in the database.
    int commit();

private:
    sqlite3* db_;
    int begun_;
    bool open_;
};

} // namespace lilan::record
