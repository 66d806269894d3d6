#include "record/database.h"

#include <sqlite3.h>

namespace lilan::record {

Statement::Statement(sqlite3* db, const char* sql) {
    result_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement::Statement(Statement&& other) noexcept : statement_(other.statement_), result_(other.result_) {
    other.statement_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = other.statement_;
        result_ = other.result_;
        other.statement_ = nullptr;
    }
    return *this;
}

Statement& Statement::with(std::initializer_list<Value> values) {
    // A statement that could not be prepared keeps the reason in result() and never steps.
    if (!statement_) return *this;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    int index = 1;
    for (const Value& value : values) {
        if (const auto* text = std::get_if<std::string_view>(&value))
            // Copied: the caller's text may be a temporary that ends before the steps.
            sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64(statement_, index, std::get<int64_t>(value));
        ++index;
    }
    result_ = SQLITE_OK;
    return *this;
}

bool Statement::next() {
    if (!statement_) return false;
    result_ = sqlite3_step(statement_);
    return result_ == SQLITE_ROW;
}

bool Statement::run() {
    while (next()) {
    }
    finish();
    return result_ == SQLITE_DONE;
}

void Statement::finish() {
    // The result of a failed step is kept: reset would only repeat it.
    sqlite3_reset(statement_);
}

int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
}

int execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

WriteTransaction::WriteTransaction(sqlite3* db) : db_(db), begun_(execute(db, "BEGIN IMMEDIATE")) {
    open_ = begun_ == SQLITE_OK;
}

WriteTransaction::~WriteTransaction() {
    if (open_) execute(db_, "ROLLBACK");
}

int WriteTransaction::commit() {
    if (!open_) return begun_ == SQLITE_OK ? SQLITE_MISUSE : begun_;
    const int result = execute(db_, "COMMIT");
    // A commit that failed may leave the transaction open (a busy lock); the destructor
    // then rolls it back rather than leaving it to the next statement.
    open_ = sqlite3_get_autocommit(db_) == 0;
    return result;
}

} // namespace lilan::record
