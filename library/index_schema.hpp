#pragma once
// The search index's database file: its tables and their version, opening it (making,
// remaking or setting aside the file as needed), and the root folder it holds.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "library/sqlite.hpp"

namespace quorivane::index {

// "Search index: <doing>: <SQLite's message>".
std::string database_error(const sqlite::Connection& db, std::string_view doing);

// Opens the index at `path`, creating it and its folders (for the user alone) where missing,
// making the tables anew where its schema version differs, and setting a damaged file aside
// ("….damaged") to start afresh.
std::expected<sqlite::Connection, std::string> open_database(const std::string& path);

// The root of the last update, or nothing.
std::optional<std::string> indexed_root(sqlite::Connection& db);

// Makes `root` the indexed root: where the index holds another root's library it is emptied
// first. Both in one transaction, so a reader sees the old library or the empty new one.
std::expected<void, std::string> use_root(sqlite::Connection& db, std::string_view root);

}  // namespace quorivane::index
