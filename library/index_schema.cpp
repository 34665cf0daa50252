#include "library/index_schema.hpp"

// The database: `settings` (the indexed root), `items`, `texts` and `pictures`. A picture's
// generation data is mostly a text many pictures share (one prompt, hundreds of seeds), so
// `texts` holds each distinct prompt, negative prompt, model and generator once, with how
// many pictures use it, and a picture refers to its text by id (0: none); what differs from
// picture to picture (its seed and file name) is in its own row with where it is and its
// size and time. Two full-text tables: `text_search` over the distinct texts (few rows
// however many pictures share them) and `picture_search` over each picture's seed and file
// name (a few words each). The index's writer (index_update.cpp) keeps them in step with
// their tables itself rather than triggers: the same rows written into FTS5 from triggers
// took three times as long. Identity is on disk names: an item is its category and folder
// name (bytes as listed), a picture its item, gallery folder and file name. Paths and asset
// URLs are built again from those when found, the way the scan builds them.
//
// The tables are only ever made, remade or emptied inside one write transaction that also
// sets the version: readers in other connections see the old tables or the new ones, never a
// database without them.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "library/files.hpp"

namespace quorivane::index {
namespace {

using sqlite::Connection;
using sqlite::Statement;
using sqlite::Transaction;

// Raised whenever the tables change: a file of another version is emptied and made anew.
constexpr int schema_version = 2;

constexpr int busy_timeout_ms = 10'000;

// `uses` comes before the long texts so that reading it never reads them.
constexpr const char* schema_sql = R"(
CREATE TABLE settings(key TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID;
CREATE TABLE items(
  id INTEGER PRIMARY KEY,
  category TEXT NOT NULL,
  folder BLOB NOT NULL,
  name TEXT NOT NULL,
  short_prompt TEXT NOT NULL,
  linked TEXT NOT NULL,
  UNIQUE(category, folder));
CREATE TABLE texts(
  id INTEGER PRIMARY KEY,
  hash INTEGER NOT NULL,
  uses INTEGER NOT NULL,
  generator TEXT NOT NULL,
  model TEXT NOT NULL,
  negative_prompt TEXT NOT NULL,
  prompt TEXT NOT NULL);
CREATE INDEX texts_by_hash ON texts(hash);
CREATE TABLE pictures(
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL,
  gallery TEXT NOT NULL,
  file BLOB NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  text_id INTEGER NOT NULL,
  seed TEXT NOT NULL,
  file_name TEXT NOT NULL,
  UNIQUE(item_id, gallery, file));
CREATE INDEX pictures_by_text ON pictures(text_id, mtime, id);
CREATE INDEX pictures_newest ON pictures(mtime, id, text_id);
CREATE VIRTUAL TABLE text_search USING fts5(prompt, negative_prompt, model,
  content='texts', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE VIRTUAL TABLE picture_search USING fts5(seed, file_name,
  content='pictures', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
)";

bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// The file's schema version (PRAGMA user_version) into `value`; SQLite's result code.
int read_version(Connection& db, int& value) {
    Statement read(db, "PRAGMA user_version");
    if (!read.valid()) return db.result_code();
    auto use = read.use();
    const int step = use.step();
    if (step != SQLITE_ROW) return step;
    value = static_cast<int>(use.integer(0));
    return SQLITE_OK;
}

// Inside a write transaction: drops whatever tables and views the file holds (full-text
// tables first, which take their own shadow tables with them) and makes this version's.
bool remake_tables(Connection& db) {
    Statement next(db,
                   "SELECT type, name FROM sqlite_schema "
                   "WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                   "ORDER BY sql LIKE 'CREATE VIRTUAL TABLE%' DESC LIMIT 1");
    if (!next.valid()) return false;
    for (;;) {
        std::string drop;
        {
            auto use = next.use();
            const int step = use.step();
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) return false;
            std::string name = use.text(1);
            std::string quoted = "\"";
            for (const char c : name) {
                if (c == '"') quoted += '"';
                quoted += c;
            }
            quoted += '"';
            drop = (use.text(0) == "view" ? "DROP VIEW " : "DROP TABLE ") + quoted;
        }
        if (!db.exec(drop)) return false;
    }
    return db.exec(schema_sql) && db.exec("PRAGMA user_version=" + std::to_string(schema_version));
}

// Opens and checks the file: reads its version (the first read of a damaged file fails),
// sets WAL, and makes or remakes the tables. Gives the result code of the failing step.
int open_checked(const std::string& path, Connection& connection) {
    sqlite3* opened = nullptr;
    int result = sqlite3_open_v2(
        path.c_str(), &opened,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    connection = Connection(opened);
    if (result != SQLITE_OK) return result;
    sqlite3_busy_timeout(opened, busy_timeout_ms);
    int found = 0;
    if ((result = read_version(connection, found)) != SQLITE_OK) return result;
    if (found != schema_version) {
        // Another version (or a new file): the tables are made once, by whichever connection
        // takes the write lock first; the others find the version set when they get it.
        if (!connection.exec("PRAGMA journal_mode=WAL")) return connection.result_code();
        Transaction making(connection, Transaction::Kind::write);
        if (!making.began()) return connection.result_code();
        if ((result = read_version(connection, found)) != SQLITE_OK) return result;
        if (found != schema_version && (!remake_tables(connection) || !making.commit()))
            return connection.result_code();
    }
    if (!connection.exec("PRAGMA journal_mode=WAL") ||
        !connection.exec("PRAGMA synchronous=NORMAL") ||
        !connection.exec("PRAGMA cache_size=-32768"))
        return connection.result_code();
    // A file whose pages are damaged can still give its version: look at every table once.
    Statement look(connection,
                   "SELECT (SELECT count(*) FROM settings) + (SELECT max(id) FROM items)");
    if (!look.valid()) return connection.result_code();
    if (const int step = look.use().step(); step != SQLITE_ROW) return step;
    return SQLITE_OK;
}

// The file and its WAL and shared-memory files, renamed to "….damaged" (an older one
// replaced) or removed.
void set_aside(const std::string& path) {
    std::rename(path.c_str(), (path + ".damaged").c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
}

// Creates `folder` and every missing folder above it, readable by the user alone.
std::expected<void, std::string> make_private_folders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected("Search index: " + system_error_text(errno));
    }
    return {};
}

}  // namespace

std::string database_error(const Connection& db, std::string_view doing) {
    return "Search index: " + std::string(doing) + ": " + db.message();
}

std::expected<Connection, std::string> open_database(const std::string& path) {
    if (const auto slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        if (auto made = make_private_folders(folder); !made) return std::unexpected(made.error());
    }
    Connection connection;
    int result = open_checked(path, connection);
    if (is_damage(result)) {
        connection = Connection();
        set_aside(path);
        result = open_checked(path, connection);
    }
    if (result != SQLITE_OK)
        return std::unexpected("Search index: " + (connection
                                                       ? connection.message()
                                                       : std::string(sqlite3_errstr(result))));
    return connection;
}

std::optional<std::string> indexed_root(Connection& db) {
    Statement read(db, "SELECT value FROM settings WHERE key='root'");
    if (!read.valid()) return std::nullopt;
    auto use = read.use();
    if (use.step() == SQLITE_ROW) return use.text(0);
    return std::nullopt;
}

std::expected<void, std::string> use_root(Connection& db, std::string_view root) {
    const auto last = indexed_root(db);
    if (last && *last == root) return {};
    {
        Transaction changing(db, Transaction::Kind::write);
        if (!changing.began()) return std::unexpected(database_error(db, "emptying"));
        if (last && !remake_tables(db)) return std::unexpected(database_error(db, "emptying"));
        Statement write(db, "INSERT OR REPLACE INTO settings(key, value) VALUES ('root', ?1)");
        if (!write.valid() || !write.use().bind_blob(1, root).run() || !changing.commit())
            return std::unexpected(database_error(db, "saving the root folder"));
    }
    // The emptied tables' pages go back to the file system; the tables are whole before and
    // after, so this costs nothing in correctness when it fails.
    if (last) db.exec("VACUUM");
    return {};
}

}  // namespace quorivane::index
