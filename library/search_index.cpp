#include "library/search_index.hpp"

// The database: `settings` (the indexed root), `items`, `pictures` (where each picture is and
// its size and time, small rows that an update walks quickly) and `picture_texts` (what the
// picture says, same row id), and two full-text tables over `items` and `picture_texts`
// (`item_text`, `picture_text`) kept in step by triggers. Identity is on
// disk names: an item is its category and folder name (bytes as listed), a picture its item,
// gallery folder and file name. Paths and asset URLs are built again from those when found,
// the way the scan builds them.
//
// An update runs in two passes: the first lists the whole library, stats every picture and
// compares with the database (writing item records and removing what is gone); the second
// reads only the pictures that are new or changed, in batches of one transaction each.

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "library/asset_url.hpp"
#include "library/files.hpp"
#include "library/image_info.hpp"
#include "library/layout.hpp"
#include "library/meta.hpp"
#include "library/records.hpp"
#include "library/scan.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace {

// Raised whenever the tables change: a file of another version is emptied and made anew.
constexpr int schema_version = 1;

constexpr int busy_timeout_ms = 10'000;

// Pictures read and written per transaction.
constexpr std::size_t batch_size = 2000;

// What the index keeps of a picture's generation data: its prompt, negative prompt, seed,
// model and generator, empty where the picture has none or cannot be read.
struct PictureTexts {
    std::string prompt;
    std::string negative;
    std::string seed;
    std::string model;
    std::string generator;
};

PictureTexts picture_texts(const std::string& path) {
    const auto info = read_image_info(path);
    const auto text = [&](const std::optional<std::string>& value) {
        return info && value ? to_utf8_lossy(*value) : std::string();
    };
    if (!info) return {};
    return {text(info->prompt), text(info->negative_prompt), text(info->seed), text(info->model),
            text(info->generator)};
}

// Matches ranked by a search, at most (see search()).
constexpr std::size_t ranked_matches = 500;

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
CREATE TABLE pictures(
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL,
  gallery TEXT NOT NULL,
  file BLOB NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  UNIQUE(item_id, gallery, file));
CREATE TABLE picture_texts(
  id INTEGER PRIMARY KEY,
  prompt TEXT NOT NULL,
  negative_prompt TEXT NOT NULL,
  seed TEXT NOT NULL,
  model TEXT NOT NULL,
  file_name TEXT NOT NULL,
  generator TEXT NOT NULL);
CREATE VIRTUAL TABLE item_text USING fts5(name, short_prompt, linked,
  content='items', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE VIRTUAL TABLE picture_text USING fts5(prompt, negative_prompt, seed, model, file_name,
  content='picture_texts', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER items_added AFTER INSERT ON items BEGIN
  INSERT INTO item_text(rowid, name, short_prompt, linked)
    VALUES (new.id, new.name, new.short_prompt, new.linked);
END;
CREATE TRIGGER items_removed AFTER DELETE ON items BEGIN
  INSERT INTO item_text(item_text, rowid, name, short_prompt, linked)
    VALUES ('delete', old.id, old.name, old.short_prompt, old.linked);
END;
CREATE TRIGGER items_changed AFTER UPDATE ON items BEGIN
  INSERT INTO item_text(item_text, rowid, name, short_prompt, linked)
    VALUES ('delete', old.id, old.name, old.short_prompt, old.linked);
  INSERT INTO item_text(rowid, name, short_prompt, linked)
    VALUES (new.id, new.name, new.short_prompt, new.linked);
END;
CREATE TRIGGER pictures_removed AFTER DELETE ON pictures BEGIN
  DELETE FROM picture_texts WHERE id = old.id;
END;
CREATE TRIGGER picture_texts_added AFTER INSERT ON picture_texts BEGIN
  INSERT INTO picture_text(rowid, prompt, negative_prompt, seed, model, file_name)
    VALUES (new.id, new.prompt, new.negative_prompt, new.seed, new.model, new.file_name);
END;
CREATE TRIGGER picture_texts_removed AFTER DELETE ON picture_texts BEGIN
  INSERT INTO picture_text(picture_text, rowid, prompt, negative_prompt, seed, model, file_name)
    VALUES ('delete', old.id, old.prompt, old.negative_prompt, old.seed, old.model, old.file_name);
END;
CREATE TRIGGER picture_texts_changed AFTER UPDATE ON picture_texts BEGIN
  INSERT INTO picture_text(picture_text, rowid, prompt, negative_prompt, seed, model, file_name)
    VALUES ('delete', old.id, old.prompt, old.negative_prompt, old.seed, old.model, old.file_name);
  INSERT INTO picture_text(rowid, prompt, negative_prompt, seed, model, file_name)
    VALUES (new.id, new.prompt, new.negative_prompt, new.seed, new.model, new.file_name);
END;
)";

std::string database_error(sqlite3* db, std::string_view doing) {
    return "Search index: " + std::string(doing) + ": " +
           (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// One prepared statement, reset after each use.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) !=
            SQLITE_OK)
            statement_ = nullptr;
    }
    Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept {
        std::swap(statement_, other.statement_);
        return *this;
    }
    ~Statement() { sqlite3_finalize(statement_); }

    bool valid() const { return statement_ != nullptr; }

    Statement& bind(int index, std::string_view text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind_blob(int index, std::string_view bytes) {
        sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(statement_); }
    // Runs a statement that gives no rows, then resets it.
    bool run() {
        const int result = step();
        sqlite3_reset(statement_);
        return result == SQLITE_DONE;
    }
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    std::string text(int column) const {
        const auto* bytes = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return bytes != nullptr
                   ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                   : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3_stmt* statement_ = nullptr;
};

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

struct Connection {
    sqlite3* db = nullptr;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { sqlite3_close_v2(db); }
    sqlite3* release() { return std::exchange(db, nullptr); }
};

// Opens and checks the file: reads its version (the first read of a damaged file fails),
// sets WAL, and makes or remakes the tables. Gives the result code of the failing step.
int open_checked(const std::string& path, Connection& connection) {
    int result = sqlite3_open_v2(
        path.c_str(), &connection.db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (result != SQLITE_OK) return result;
    sqlite3_busy_timeout(connection.db, busy_timeout_ms);
    sqlite3* db = connection.db;
    auto version = [&](int& value) {
        Statement read(db, "PRAGMA user_version");
        if (!read.valid()) return sqlite3_errcode(db);
        const int step = read.step();
        if (step != SQLITE_ROW) return step;
        value = static_cast<int>(read.integer(0));
        return SQLITE_OK;
    };
    int found = 0;
    if ((result = version(found)) != SQLITE_OK) return result;
    if (found != schema_version) {
        // Another version (or a new file): empty the database and make the tables, once,
        // whichever process gets here first.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqlite3_extended_errcode(db);
        if ((result = version(found)) != SQLITE_OK) {
            exec(db, "ROLLBACK");
            return result;
        }
        exec(db, "ROLLBACK");
        if (found != schema_version) {
            sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
            result = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
            sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
            if (result != SQLITE_OK) return sqlite3_extended_errcode(db);
            if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "BEGIN IMMEDIATE"))
                return sqlite3_extended_errcode(db);
            if ((result = version(found)) == SQLITE_OK && found != schema_version) {
                const std::string set_version =
                    "PRAGMA user_version=" + std::to_string(schema_version);
                if (!exec(db, schema_sql) || !exec(db, set_version.c_str()))
                    result = sqlite3_extended_errcode(db);
            }
            if (result != SQLITE_OK) {
                exec(db, "ROLLBACK");
                return result;
            }
            if (!exec(db, "COMMIT")) return sqlite3_extended_errcode(db);
        }
    }
    if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=NORMAL") ||
        !exec(db, "PRAGMA cache_size=-32768"))
        return sqlite3_extended_errcode(db);
    // A file whose pages are damaged can still give its version: look at every table once.
    Statement look(db, "SELECT (SELECT count(*) FROM settings) + (SELECT max(id) FROM items)");
    if (!look.valid()) return sqlite3_extended_errcode(db);
    if (const int step = look.step(); step != SQLITE_ROW) return step;
    return SQLITE_OK;
}

// How well the full-text query matches the current row, lower is better (as FTS5's rank):
// BM25 without the weight of how rare each term is. That weight costs a pass over every row
// holding each term on every search, tens of milliseconds for a word in most of 100,000
// prompts; all terms must match anyway, so it only orders rows that hold them all.
void relevance(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int,
               sqlite3_value**) {
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    const int phrases = api->xPhraseCount(fts);
    const int columns = api->xColumnCount(fts);
    sqlite3_int64 rows = 0;
    int instances = 0;
    if (api->xRowCount(fts, &rows) != SQLITE_OK || rows <= 0 ||
        api->xInstCount(fts, &instances) != SQLITE_OK) {
        sqlite3_result_double(result, 0);
        return;
    }
    std::vector<int> counts(static_cast<std::size_t>(phrases * columns), 0);
    for (int i = 0; i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        if (api->xInst(fts, i, &phrase, &column, &offset) == SQLITE_OK)
            ++counts[static_cast<std::size_t>(phrase * columns + column)];
    }
    double score = 0;
    for (int column = 0; column < columns; ++column) {
        sqlite3_int64 total = 0;
        int size = 0;
        if (api->xColumnTotalSize(fts, column, &total) != SQLITE_OK ||
            api->xColumnSize(fts, column, &size) != SQLITE_OK)
            continue;
        const double average =
            std::max(1.0, static_cast<double>(total) / static_cast<double>(rows));
        const double norm = k1 * (1 - b + b * size / average);
        for (int phrase = 0; phrase < phrases; ++phrase) {
            const double found = counts[static_cast<std::size_t>(phrase * columns + column)];
            score += found * (k1 + 1) / (found + norm);
        }
    }
    sqlite3_result_double(result, -score);
}

// Makes relevance() known to the connection's full-text tables.
bool add_relevance(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api != nullptr && api->iVersion >= 2 &&
           api->xCreateFunction(api, "relevance", nullptr, relevance, nullptr) == SQLITE_OK;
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

// Calls `visit(name, type)` for each entry of `folder` but "." and ".." with the listing's
// open descriptor; a folder that cannot be opened lists nothing.
template <class Visit>
void list_entries(const std::string& folder, Visit visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        visit(fd, name, entry->d_type);
    }
    ::closedir(dir);
}

std::string lines(const std::vector<std::string>& names, const std::vector<std::string>& more) {
    std::string text;
    for (const auto* list : {&names, &more})
        for (const auto& name : *list) {
            if (!text.empty()) text += '\n';
            text += name;
        }
    return text;
}

// What an item shows, as the scan shows it.
struct ItemRecord {
    std::string name;
    std::string short_prompt;
    std::string linked;
};

ItemRecord item_record(const Category& category, const std::string& item_folder,
                       std::string_view folder_name) {
    auto meta = load_meta(item_folder);
    if (!meta) return {to_utf8_lossy(folder_name), {}, {}};
    // A project shows no short prompt and characters and locations no links: the index
    // holds only what the scan shows.
    if (category.key == projects.key)
        return {std::move(meta->name), {}, lines(meta->personen, meta->orte)};
    return {std::move(meta->name), std::move(meta->short_prompt), {}};
}

std::span<const std::string_view> galleries(const Category& category) {
    static constexpr std::array<std::string_view, 1> project_galleries = {shots_folder};
    if (category.key == projects.key) return project_galleries;
    return character_sub_folders;
}

// A picture to read: where it goes and what its stat said.
struct PendingPicture {
    std::int64_t id;  // 0 for a new picture
    std::int64_t item_id;
    std::string_view gallery;
    std::string file;
    std::string path;
    std::int64_t size;
    std::int64_t mtime;
};

struct Stamp {
    std::int64_t id;
    std::int64_t size;
    std::int64_t mtime;
    bool seen = false;
};

std::string key(std::string_view gallery, std::string_view file) {
    std::string text(gallery);
    text += '/';
    text += file;
    return text;
}

// Quoted for the full-text query: inner quotes doubled, so that no text is syntax.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The full-text query of what the user typed: each word and each "quoted phrase" a quoted
// phrase of its own (all must match), the last word also a prefix. With `plain`, quotes are
// not phrases but nothing, and words are only words.
std::string full_text_query(std::string_view query, bool plain) {
    struct Term {
        std::string text;
        bool phrase;
    };
    std::vector<Term> terms;
    std::size_t at = 0;
    while (at < query.size()) {
        if (is_space(query[at])) {
            ++at;
            continue;
        }
        if (!plain && query[at] == '"') {
            const std::size_t end = query.find('"', at + 1);
            if (end != std::string_view::npos) {
                terms.push_back({std::string(query.substr(at + 1, end - at - 1)), true});
                at = end + 1;
                continue;
            }
        }
        std::size_t end = at;
        while (end < query.size() && !is_space(query[end])) ++end;
        std::string word(query.substr(at, end - at));
        if (plain) std::erase(word, '"');
        terms.push_back({std::move(word), false});
        at = end;
    }
    std::string out;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (terms[i].text.empty()) continue;
        if (!out.empty()) out += ' ';
        append_quoted(out, terms[i].text);
        if (i + 1 == terms.size() && !terms[i].phrase) out += " *";
    }
    return out;
}

}  // namespace

struct SearchIndex::Impl {
    sqlite3* db = nullptr;
    std::string path;

    ~Impl() { sqlite3_close_v2(db); }

    std::string error(std::string_view doing) const { return database_error(db, doing); }

    // The root of the last update, or nothing.
    std::optional<std::string> indexed_root() {
        Statement read(db, "SELECT value FROM settings WHERE key='root'");
        if (read.valid() && read.step() == SQLITE_ROW) return read.text(0);
        return std::nullopt;
    }

    // Empties the index when it holds another root's library, and remembers `root`.
    std::expected<void, std::string> use_root(std::string_view root) {
        const auto last = indexed_root();
        if (last && *last == root) return {};
        if (last) {
            // Emptying is cheapest as a fresh file's tables.
            sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
            const bool emptied = exec(db, "VACUUM");
            sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
            const std::string set_version = "PRAGMA user_version=" + std::to_string(schema_version);
            if (!emptied || !exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "BEGIN IMMEDIATE"))
                return std::unexpected(error("emptying"));
            if (!exec(db, schema_sql) || !exec(db, set_version.c_str())) {
                auto failure = error("emptying");
                exec(db, "ROLLBACK");
                return std::unexpected(std::move(failure));
            }
            if (!exec(db, "COMMIT")) return std::unexpected(error("emptying"));
        }
        Statement write(db, "INSERT OR REPLACE INTO settings(key, value) VALUES ('root', ?1)");
        if (!write.valid() || !write.bind_blob(1, root).run())
            return std::unexpected(error("saving the root folder"));
        return {};
    }

    struct Writer {
        Statement find_items;
        Statement add_item;
        Statement change_item;
        Statement remove_item;
        Statement item_pictures;
        Statement remove_pictures;
        Statement remove_picture;
        Statement add_picture;
        Statement change_picture;
        Statement add_texts;
        Statement change_texts;
    };

    Writer writer() {
        return {
            Statement(db,
                      "SELECT id, folder, name, short_prompt, linked FROM items "
                      "WHERE category=?1"),
            Statement(db,
                      "INSERT INTO items(category, folder, name, short_prompt, linked) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)"),
            Statement(db, "UPDATE items SET name=?2, short_prompt=?3, linked=?4 WHERE id=?1"),
            Statement(db, "DELETE FROM items WHERE id=?1"),
            Statement(db, "SELECT id, gallery, file, size, mtime FROM pictures WHERE item_id=?1"),
            Statement(db, "DELETE FROM pictures WHERE item_id=?1"),
            Statement(db, "DELETE FROM pictures WHERE id=?1"),
            Statement(db,
                      "INSERT INTO pictures(item_id, gallery, file, size, mtime) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)"),
            Statement(db, "UPDATE pictures SET size=?2, mtime=?3 WHERE id=?1"),
            Statement(db,
                      "INSERT INTO picture_texts(id, prompt, negative_prompt, seed, model, "
                      "file_name, generator) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
            Statement(db,
                      "UPDATE picture_texts SET prompt=?2, negative_prompt=?3, seed=?4, "
                      "model=?5, file_name=?6, generator=?7 WHERE id=?1"),
        };
    }

    // One item found on disk: its record written where it changed, its pictures compared with
    // the index (what is gone leaves it, what is new or changed goes to `pending`).
    bool sync_item(Writer& w, const Category& category, const std::string& item_folder,
                   std::string_view folder_name, std::int64_t id, const ItemRecord* stored,
                   std::vector<PendingPicture>& pending) {
        ItemRecord record = item_record(category, item_folder, folder_name);
        if (id == 0) {
            if (!w.add_item.bind(1, category.key)
                     .bind_blob(2, folder_name)
                     .bind(3, record.name)
                     .bind(4, record.short_prompt)
                     .bind(5, record.linked)
                     .run())
                return false;
            id = sqlite3_last_insert_rowid(db);
        } else if (stored == nullptr || stored->name != record.name ||
                   stored->short_prompt != record.short_prompt || stored->linked != record.linked) {
            if (!w.change_item.bind(1, id)
                     .bind(2, record.name)
                     .bind(3, record.short_prompt)
                     .bind(4, record.linked)
                     .run())
                return false;
        }

        std::unordered_map<std::string, Stamp> known;
        w.item_pictures.bind(1, id);
        while (w.item_pictures.step() == SQLITE_ROW)
            known.emplace(key(w.item_pictures.text(1), w.item_pictures.text(2)),
                          Stamp{w.item_pictures.integer(0), w.item_pictures.integer(3),
                                w.item_pictures.integer(4)});
        w.item_pictures.reset();

        for (const std::string_view gallery : galleries(category)) {
            const std::string folder = join_path(join_path(item_folder, gallery), "");
            list_entries(folder, [&](int fd, std::string_view name, unsigned char) {
                if (!has_picture_extension(name)) return;
                struct stat info {};
                std::int64_t size = -1;
                std::int64_t mtime = 0;
                const std::string file(name);
                if (::fstatat(fd, file.c_str(), &info, 0) == 0 ||
                    ::fstatat(fd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                    size = info.st_size;
                    mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                            info.st_mtim.tv_nsec;
                }
                std::int64_t picture_id = 0;
                if (auto found = known.find(key(gallery, name)); found != known.end()) {
                    found->second.seen = true;
                    if (found->second.size == size && found->second.mtime == mtime) return;
                    picture_id = found->second.id;
                }
                pending.push_back({picture_id, id, gallery, file, folder + file, size, mtime});
            });
        }
        for (const auto& [name, stamp] : known)
            if (!stamp.seen && !w.remove_picture.bind(1, stamp.id).run()) return false;
        return true;
    }

    bool remove_item(Writer& w, std::int64_t id) {
        return w.remove_pictures.bind(1, id).run() && w.remove_item.bind(1, id).run();
    }

    // Reads the pending pictures and stores what they say, a batch to a transaction.
    std::expected<void, std::string> read_pictures(Writer& w, std::vector<PendingPicture>& pending,
                                                   const IndexProgress& progress,
                                                   std::stop_token stop) {
        const std::size_t total = pending.size();
        if (total == 0) return {};
        const std::size_t step = std::max<std::size_t>(100, total / 100);
        std::size_t told = 0;
        // The next batch is read on a thread of its own while this one is written: reading
        // and writing each take a core.
        const auto read_batch = [&pending, total](std::size_t start) {
            std::vector<PictureTexts> texts;
            const std::size_t end = std::min(total, start + batch_size);
            texts.reserve(end - start);
            for (std::size_t i = start; i < end; ++i)
                texts.push_back(picture_texts(pending[i].path));
            return texts;
        };
        std::future<std::vector<PictureTexts>> next =
            std::async(std::launch::async, read_batch, std::size_t{0});
        for (std::size_t start = 0; start < total; start += batch_size) {
            const std::vector<PictureTexts> batch = next.get();
            if (stop.stop_requested()) return {};
            const std::size_t end = std::min(total, start + batch_size);
            if (end < total) next = std::async(std::launch::async, read_batch, end);
            if (!exec(db, "BEGIN IMMEDIATE")) return std::unexpected(error("writing"));
            for (std::size_t i = start; i < end; ++i) {
                const PendingPicture& picture = pending[i];
                const auto& [prompt, negative, seed, model, generator] = batch[i - start];
                std::int64_t id = picture.id;
                bool stored = false;
                if (id == 0) {
                    stored = w.add_picture.bind(1, picture.item_id)
                                 .bind(2, picture.gallery)
                                 .bind_blob(3, picture.file)
                                 .bind(4, picture.size)
                                 .bind(5, picture.mtime)
                                 .run();
                    id = sqlite3_last_insert_rowid(db);
                } else {
                    stored = w.change_picture.bind(1, id)
                                 .bind(2, picture.size)
                                 .bind(3, picture.mtime)
                                 .run();
                }
                Statement& texts = picture.id == 0 ? w.add_texts : w.change_texts;
                stored = stored && texts.bind(1, id)
                                       .bind(2, prompt)
                                       .bind(3, negative)
                                       .bind(4, seed)
                                       .bind(5, model)
                                       .bind(6, to_utf8_lossy(picture.file))
                                       .bind(7, generator)
                                       .run();
                if (!stored) {
                    auto failure = error("writing a picture");
                    exec(db, "ROLLBACK");
                    return std::unexpected(std::move(failure));
                }
            }
            if (!exec(db, "COMMIT")) {
                auto failure = error("writing");
                exec(db, "ROLLBACK");
                return std::unexpected(std::move(failure));
            }
            if (progress && (end - told >= step || end == total)) {
                told = end;
                progress(end, total);
            }
        }
        return {};
    }
};

std::string index_file_path() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cache != nullptr && cache[0] == '/') {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home != nullptr ? home : "") + "/.cache";
    }
    return folder + "/QuorivaneCharacterDashboard/index.sqlite3";
}

SearchIndex::SearchIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SearchIndex::SearchIndex(SearchIndex&&) noexcept = default;
SearchIndex& SearchIndex::operator=(SearchIndex&&) noexcept = default;
SearchIndex::~SearchIndex() = default;

std::expected<SearchIndex, std::string> SearchIndex::open(const std::string& path) {
    if (const auto slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        if (auto made = make_private_folders(folder); !made) return std::unexpected(made.error());
    }
    Connection connection;
    int result = open_checked(path, connection);
    if (is_damage(result)) {
        sqlite3_close_v2(connection.release());
        set_aside(path);
        result = open_checked(path, connection);
    }
    if (result != SQLITE_OK) {
        std::string failure = "Search index: ";
        failure +=
            connection.db != nullptr ? sqlite3_errmsg(connection.db) : sqlite3_errstr(result);
        return std::unexpected(std::move(failure));
    }
    if (!add_relevance(connection.db))
        return std::unexpected(database_error(connection.db, "opening"));
    auto impl = std::make_unique<Impl>();
    impl->db = connection.release();
    impl->path = path;
    return SearchIndex(std::move(impl));
}

std::expected<void, std::string> SearchIndex::update(std::string_view root,
                                                     const IndexProgress& progress,
                                                     std::stop_token stop) {
    Impl& index = *impl_;
    if (auto used = index.use_root(root); !used) return used;
    auto w = index.writer();
    std::vector<PendingPicture> pending;
    for (const Category& category : categories) {
        if (stop.stop_requested()) return {};
        if (!exec(index.db, "BEGIN IMMEDIATE")) return std::unexpected(index.error("writing"));
        struct Stored {
            std::int64_t id;
            ItemRecord record;
            bool seen = false;
        };
        std::unordered_map<std::string, Stored> stored;
        w.find_items.bind(1, category.key);
        while (w.find_items.step() == SQLITE_ROW)
            stored.emplace(w.find_items.text(1), Stored{w.find_items.integer(0),
                                                        {w.find_items.text(2), w.find_items.text(3),
                                                         w.find_items.text(4)}});
        w.find_items.reset();

        bool written = true;
        const std::string category_folder = join_path(root, category.folder);
        list_entries(category_folder, [&](int, std::string_view name, unsigned char type) {
            if (!written || is_hidden_name(name)) return;
            const std::string item_folder = join_path(category_folder, name);
            if (!is_folder(item_folder, type)) return;
            auto found = stored.find(std::string(name));
            Stored* known = found != stored.end() ? &found->second : nullptr;
            if (known != nullptr) known->seen = true;
            written = index.sync_item(w, category, item_folder, name, known ? known->id : 0,
                                      known ? &known->record : nullptr, pending);
        });
        for (const auto& [name, item] : stored)
            if (written && !item.seen) written = index.remove_item(w, item.id);
        if (!written || !exec(index.db, "COMMIT")) {
            auto failure = index.error("writing");
            exec(index.db, "ROLLBACK");
            return std::unexpected(std::move(failure));
        }
    }
    return index.read_pictures(w, pending, progress, stop);
}

std::expected<void, std::string> SearchIndex::update_item(std::string_view root,
                                                          std::string_view category_key,
                                                          std::string_view folder_name) {
    Impl& index = *impl_;
    const Category* category = find_category(category_key);
    if (category == nullptr) return std::unexpected(std::string(unknown_category_error));
    if (auto used = index.use_root(root); !used) return used;
    auto w = index.writer();
    if (!exec(index.db, "BEGIN IMMEDIATE")) return std::unexpected(index.error("writing"));

    std::int64_t id = 0;
    std::optional<ItemRecord> record;
    {
        Statement find(index.db,
                       "SELECT id, name, short_prompt, linked FROM items "
                       "WHERE category=?1 AND folder=?2");
        find.bind(1, category->key).bind_blob(2, folder_name);
        if (find.step() == SQLITE_ROW) {
            id = find.integer(0);
            record = ItemRecord{find.text(1), find.text(2), find.text(3)};
        }
    }
    const std::string item_folder = join_path(join_path(root, category->folder), folder_name);
    // Listed by the scan: a folder whose name is one folder's and not hidden.
    const bool listed = could_be_item_folder(folder_name) && is_folder(item_folder);
    std::vector<PendingPicture> pending;
    bool written = true;
    if (listed)
        written = index.sync_item(w, *category, item_folder, folder_name, id,
                                  record ? &*record : nullptr, pending);
    else if (id != 0)
        written = index.remove_item(w, id);
    if (!written || !exec(index.db, "COMMIT")) {
        auto failure = index.error("writing");
        exec(index.db, "ROLLBACK");
        return std::unexpected(std::move(failure));
    }
    return index.read_pictures(w, pending, {}, {});
}

std::expected<SearchResults, std::string> SearchIndex::search(std::string_view query) {
    Impl& index = *impl_;
    SearchResults results;
    // The full-text engine reads its query only up to a NUL: take one for a space.
    std::string text = to_utf8_lossy(query);
    std::ranges::replace(text, '\0', ' ');
    std::string root;
    bool have_root = false;

    // Runs both searches with one full-text query; false when the query was refused.
    auto run = [&](const std::string& match) -> std::expected<bool, std::string> {
        results = {};
        if (match.empty()) return true;
        if (!have_root) {
            root = index.indexed_root().value_or("");
            have_root = true;
        }
        // Ranking costs time for every match, so only the first `ranked_matches` matches in
        // row id order (the order indexed) are ranked: the highest row id among them bounds
        // the ranked query. Row ids ascending is the order the full-text index reads fastest.
        Statement items_floor(index.db,
                              "SELECT rowid FROM item_text WHERE item_text MATCH ?1 "
                              "ORDER BY rowid ASC LIMIT 1 OFFSET ?2");
        Statement items(index.db,
                        "SELECT i.category, i.name, i.folder FROM "
                        "(SELECT rowid AS id, relevance(item_text) AS score FROM item_text "
                        " WHERE item_text MATCH ?1 AND rowid <= ?3 ORDER BY score LIMIT ?2) AS f "
                        "JOIN items i ON i.id = f.id ORDER BY f.score");
        Statement pictures_floor(index.db,
                                 "SELECT rowid FROM picture_text WHERE picture_text MATCH ?1 "
                                 "ORDER BY rowid ASC LIMIT 1 OFFSET ?2");
        Statement pictures(
            index.db,
            "SELECT i.category, i.folder, i.name, p.gallery, p.file, t.prompt FROM "
            "(SELECT rowid AS id, relevance(picture_text) AS score FROM picture_text "
            " WHERE picture_text MATCH ?1 AND rowid <= ?3 ORDER BY score LIMIT ?2) AS f "
            "JOIN pictures p ON p.id = f.id JOIN items i ON i.id = p.item_id "
            "JOIN picture_texts t ON t.id = f.id "
            "ORDER BY f.score");
        if (!items.valid() || !pictures.valid() || !items_floor.valid() || !pictures_floor.valid())
            return std::unexpected(index.error("searching"));
        // The row id from which on matches are ranked; nothing when the query was refused.
        auto floor = [&](Statement& statement) -> std::optional<std::int64_t> {
            statement.bind(1, match).bind(2, static_cast<std::int64_t>(ranked_matches - 1));
            const int result = statement.step();
            if (result == SQLITE_ROW) return statement.integer(0);
            if (result == SQLITE_DONE) return std::numeric_limits<std::int64_t>::max();
            return std::nullopt;
        };
        const auto items_from = floor(items_floor);
        if (!items_from) return false;
        items.bind(1, match)
            .bind(2, static_cast<std::int64_t>(max_found_items))
            .bind(3, *items_from);
        int step = 0;
        while ((step = items.step()) == SQLITE_ROW)
            results.items.push_back({items.text(0), items.text(1), to_utf8_lossy(items.text(2))});
        if (step != SQLITE_DONE) return false;
        const auto pictures_from = floor(pictures_floor);
        if (!pictures_from) return false;
        pictures.bind(1, match)
            .bind(2, static_cast<std::int64_t>(max_found_pictures))
            .bind(3, *pictures_from);
        while ((step = pictures.step()) == SQLITE_ROW) {
            const Category* category = find_category(pictures.text(0));
            const std::string gallery = pictures.text(3);
            const std::string folder = join_path(
                join_path(
                    join_path(join_path(root, category ? category->folder : ""), pictures.text(1)),
                    gallery),
                "");
            const std::string file = pictures.text(4);
            FoundPicture picture;
            picture.url = asset_url(to_utf8_lossy(folder));
            append_percent_encoded(picture.url, to_utf8_lossy(file));
            picture.path = to_utf8_lossy(folder + file);
            picture.category = pictures.text(0);
            picture.item = pictures.text(2);
            picture.folder = gallery;
            picture.prompt = pictures.text(5);
            picture.item_folder = to_utf8_lossy(pictures.text(1));
            results.pictures.push_back(std::move(picture));
        }
        if (step != SQLITE_DONE) return false;
        return true;
    };

    auto found = run(full_text_query(text, false));
    if (!found) return std::unexpected(found.error());
    if (!*found) {
        found = run(full_text_query(text, true));
        if (!found) return std::unexpected(found.error());
        if (!*found) results = {};
    }
    return results;
}

std::string search_results_json(const SearchResults& results) {
    std::string out = R"({"items":[)";
    for (std::size_t i = 0; i < results.items.size(); ++i) {
        if (i > 0) out += ',';
        out += R"({"category":)";
        append_json_string(out, results.items[i].category);
        out += R"(,"name":)";
        append_json_string(out, results.items[i].name);
        out += R"(,"folder":)";
        append_json_string(out, results.items[i].folder);
        out += '}';
    }
    out += R"(],"pictures":[)";
    for (std::size_t i = 0; i < results.pictures.size(); ++i) {
        const FoundPicture& picture = results.pictures[i];
        if (i > 0) out += ',';
        out += R"({"url":)";
        append_json_string(out, picture.url);
        out += R"(,"path":)";
        append_json_string(out, picture.path);
        out += R"(,"category":)";
        append_json_string(out, picture.category);
        out += R"(,"item":)";
        append_json_string(out, picture.item);
        out += R"(,"folder":)";
        append_json_string(out, picture.folder);
        out += R"(,"prompt":)";
        append_json_string(out, picture.prompt);
        out += R"(,"itemFolder":)";
        append_json_string(out, picture.item_folder);
        out += '}';
    }
    out += "]}";
    return out;
}

}  // namespace quorivane
