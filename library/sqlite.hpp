#pragma once
// A small owner layer over SQLite's C interface, so that no caller finishes, resets or rolls
// back by hand: a connection closes itself, a statement is finalized when destroyed and is
// reset (its bindings cleared) at the end of each use, and a transaction rolls back by itself
// unless it was committed.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorivane::sqlite {

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db) {}
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    ~Connection();

    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

    // Runs statements that give no rows.
    bool exec(const char* sql);
    bool exec(const std::string& sql) { return exec(sql.c_str()); }

    // The extended result code and the text of the last failure on this connection.
    int result_code() const;
    std::string message() const;

    std::int64_t last_insert_rowid() const;

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    class Use;

    Statement() = default;
    // Prepared to be used many times; not valid() when the text does not prepare (the reason
    // is the connection's message()).
    Statement(const Connection& db, const char* sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    bool valid() const { return statement_ != nullptr; }

    // One use: bind, step, read; the statement is reset and its bindings cleared when the use
    // ends, so it never holds a read open or a value from before.
    Use use();

private:
    sqlite3_stmt* statement_ = nullptr;
};

class Statement::Use {
public:
    explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    ~Use();

    Use& bind(int index, std::string_view text);
    Use& bind_blob(int index, std::string_view bytes);
    Use& bind(int index, std::int64_t value);
    // A pointer passed to an extension that asks for one of `type` (it is never data).
    Use& bind_pointer(int index, void* pointer, const char* type);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Steps a statement that gives no rows; whether it ran to the end.
    bool run() { return step() == SQLITE_DONE; }

    // A column's bytes, whatever its type (empty for NULL).
    std::string text(int column) const;
    std::int64_t integer(int column) const;

private:
    sqlite3_stmt* statement_;
};

class Transaction {
public:
    enum class Kind { read, write };

    // Begins: a write transaction takes the write lock at once (BEGIN IMMEDIATE), so that it
    // never has to give up half-way for another writer; a read one sees one snapshot.
    Transaction(Connection& db, Kind kind);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    bool began() const { return began_; }
    // Whether it committed; when not, it is still open and rolls back when destroyed.
    bool commit();

private:
    Connection& db_;
    bool began_ = false;
    bool open_ = false;
};

}  // namespace quorivane::sqlite
