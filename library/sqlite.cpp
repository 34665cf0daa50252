/*
 * Implements the owners of SQLite handles: each wrapper holds one raw handle or one open state and
 * ends it in its destructor. A Connection prepares a Statement, a Statement lends its handle to a
 * Use for one round of bind, step and read, and a Transaction brackets such rounds on a Connection
 * it only refers to. Hence a Use must end before its Statement goes, and a Transaction before its
 * Connection.
 */
#include "library/sqlite.hpp"

#include <utility>

namespace quorivane::sqlite {

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

// The swap hands the old handle to other, whose destructor closes it.
Connection& Connection::operator=(Connection&& other) noexcept {
    std::swap(db_, other.db_);
    return *this;
}

// Closing null does nothing, so a moved-from object is fine here. The v2 form defers the real
// close until remaining statements are finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

bool Connection::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int Connection::result_code() const { return sqlite3_extended_errcode(db_); }

std::string Connection::message() const {
    return db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

Statement::Statement(const Connection& db, const char* sql) {
    if (sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) !=
        SQLITE_OK)
        statement_ = nullptr;
}

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    std::swap(statement_, other.statement_);
    return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Use Statement::use() { return Use(statement_); }

Statement::Use::~Use() {
    // A statement that did not prepare has nothing to reset (and clearing none would crash).
    if (statement_ == nullptr) return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so text may die
// before step().
Statement::Use& Statement::Use::bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement::Use& Statement::Use::bind_blob(int index, std::string_view bytes) {
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement::Use& Statement::Use::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

// The null destructor leaves ownership with the caller: the object must outlive the binding.
Statement::Use& Statement::Use::bind_pointer(int index, void* pointer, const char* type) {
    sqlite3_bind_pointer(statement_, index, pointer, type, nullptr);
    return *this;
}

int Statement::Use::step() { return sqlite3_step(statement_); }

std::string Statement::Use::text(int column) const {
    // The blob is fetched before its size, since fetching may convert the value and change its
    // length. An empty value gives a null pointer.
    const auto* bytes = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes != nullptr
               ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
               : std::string();
}

std::int64_t Statement::Use::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

Transaction::Transaction(Connection& db, Kind kind) : db_(db) {
    // Plain BEGIN is deferred: the snapshot is fixed by the first read, not here.
    began_ = open_ = db_.exec(kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (open_) db_.exec("ROLLBACK");
}

// A failed COMMIT leaves open_ set, so the destructor rolls back; a repeated call after success
// runs nothing and answers true again.
bool Transaction::commit() {
    if (open_ && db_.exec("COMMIT")) open_ = false;
    return began_ && !open_;
}

}  // namespace quorivane::sqlite
