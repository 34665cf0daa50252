#include "library/index_update.hpp"

// An update runs in two passes: the first walks the whole library, stats every picture and
// compares with the database (writing item records and removing what is gone); the second
// reads only the pictures that are new or changed, in batches of one transaction each. A
// picture's prompt, negative prompt, model and generator are one text that many pictures
// share: it is looked up by its hash and written (and indexed for search) only when no
// picture had it before; each text counts the pictures using it and leaves with the last.
// The full-text tables are written here, next to the rows they index (see index_schema.cpp).

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/image_info.hpp"
#include "library/index_schema.hpp"
#include "library/layout.hpp"
#include "library/library_walk.hpp"
#include "library/meta.hpp"
#include "library/scan.hpp"
#include "library/text.hpp"

namespace quorivane::index {
namespace {

using sqlite::Connection;
using sqlite::Statement;
using sqlite::Transaction;

// Pictures read and written per transaction.
constexpr std::size_t batch_size = 2000;

// What the index keeps of a picture's generation data: its prompt, negative prompt, seed,
// model and generator, empty where the picture has none or cannot be read, and the hash of
// the part pictures share (all but the seed).
struct PictureTexts {
    std::string prompt;
    std::string negative;
    std::string seed;
    std::string model;
    std::string generator;
    std::int64_t hash = 0;

    // Whether there is a shared text at all (a picture without one refers to none).
    bool has_text() const {
        return !prompt.empty() || !negative.empty() || !model.empty() || !generator.empty();
    }
};

// A 64-bit hash of each text's length and bytes, eight bytes at a time (FNV's multiplier
// with a shift to spread the high bits): only a way to look texts up, which are then
// compared in full, so it is fast rather than strong.
std::int64_t text_hash(const PictureTexts& texts) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * 1099511628211ull;
        hash ^= hash >> 29;
    };
    for (const std::string* text :
         {&texts.prompt, &texts.negative, &texts.model, &texts.generator}) {
        mix(text->size());
        std::size_t at = 0;
        for (; at + 8 <= text->size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text->data() + at, 8);
            mix(word);
        }
        if (at < text->size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text->data() + at, text->size() - at);
            mix(word);
        }
    }
    return static_cast<std::int64_t>(hash);
}

PictureTexts picture_texts(const std::string& path) {
    auto info = read_image_info(path);
    if (!info) return {};
    // The reader's texts are valid UTF-8 nearly always: kept as they are, mended otherwise.
    const auto text = [](std::optional<std::string>& value) {
        if (!value) return std::string();
        if (is_valid_utf8(*value)) return std::move(*value);
        return to_utf8_lossy(*value);
    };
    PictureTexts texts{text(info->prompt), text(info->negative_prompt), text(info->seed),
                       text(info->model), text(info->generator)};
    texts.hash = text_hash(texts);
    return texts;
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

    bool operator==(const ItemRecord&) const = default;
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

// A picture of an item's gallery as the walk found it (size -1 where it could not be
// stat'ed), and an item's record and pictures, sorted by gallery and file name.
struct PictureOnDisk {
    std::string_view gallery;
    std::string file;
    std::int64_t size;
    std::int64_t mtime;
};

struct ItemOnDisk {
    std::string folder;  // its path
    std::string name;    // its folder's name
    ItemRecord record;
    std::vector<PictureOnDisk> pictures;
};

// A picture as the index holds it.
struct StoredPicture {
    std::int64_t id;
    std::string gallery;
    std::string file;
    std::int64_t size;
    std::int64_t mtime;
};

// Gallery, then file name, bytes compared as SQLite compares them (memcmp, then length).
template <class A, class B>
int compare_place(const A& a, const B& b) {
    if (const int gallery = std::string_view(a.gallery).compare(b.gallery); gallery != 0)
        return gallery;
    return std::string_view(a.file).compare(b.file);
}

// Reads what the index compares of one item: its record, and each picture of its picture
// galleries with its size and modification time. Files only: any thread.
ItemOnDisk item_on_disk(const Category& category, std::string folder, std::string name) {
    ItemOnDisk item{std::move(folder), std::move(name), {}, {}};
    item.record = item_record(category, item.folder, item.name);
    for (const Gallery& gallery : galleries_of(category)) {
        if (gallery.holds != GalleryHolds::pictures) continue;
        const std::string path = join_path(item.folder, gallery.folder);
        for_each_shown_entry(path, gallery, [&](const FolderEntry& entry) {
            struct stat info {};
            std::int64_t size = -1;
            std::int64_t mtime = 0;
            std::string file(entry.name);
            if (::fstatat(entry.folder_fd, file.c_str(), &info, 0) == 0 ||
                ::fstatat(entry.folder_fd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                size = info.st_size;
                mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                        info.st_mtim.tv_nsec;
            }
            item.pictures.push_back({gallery.folder, std::move(file), size, mtime});
        });
    }
    std::ranges::sort(item.pictures, [](const PictureOnDisk& a, const PictureOnDisk& b) {
        return compare_place(a, b) < 0;
    });
    return item;
}

// Every item of `category` under `root` as item_on_disk reads it, in the walk's order. The
// stat of every picture is most of a re-index: two threads share the items.
std::vector<ItemOnDisk> items_on_disk(std::string_view root, const Category& category) {
    std::vector<std::pair<std::string, std::string>> listed;
    for_each_item(join_path(root, category.folder),
                  [&](const std::string& folder, std::string_view name) {
                      listed.emplace_back(folder, std::string(name));
                  });
    std::vector<ItemOnDisk> items(listed.size());
    std::atomic<std::size_t> next = 0;
    const auto read = [&] {
        for (std::size_t i = next++; i < listed.size(); i = next++)
            items[i] =
                item_on_disk(category, std::move(listed[i].first), std::move(listed[i].second));
    };
    {
        std::jthread helper;
        if (listed.size() > 1) helper = std::jthread(read);
        read();
    }
    return items;
}

// An item as the index holds it.
struct StoredItem {
    std::int64_t id;
    ItemRecord record;
    bool seen = false;
};

class Writer {
public:
    explicit Writer(Connection& db) : db_(db) {}

    std::string error(std::string_view doing) const { return database_error(db_, doing); }

    // The items of one category the index holds, by folder name.
    std::unordered_map<std::string, StoredItem> stored_items(const Category& category) {
        std::unordered_map<std::string, StoredItem> stored;
        auto use = find_items_.use();
        use.bind(1, category.key);
        while (use.step() == SQLITE_ROW)
            stored.emplace(use.text(1),
                           StoredItem{use.integer(0), {use.text(2), use.text(3), use.text(4)}});
        return stored;
    }

    std::optional<StoredItem> stored_item(const Category& category, std::string_view folder) {
        auto use = find_item_.use();
        if (use.bind(1, category.key).bind_blob(2, folder).step() != SQLITE_ROW)
            return std::nullopt;
        return StoredItem{use.integer(0), {use.text(1), use.text(2), use.text(3)}};
    }

    // One item found on disk: its record written where it changed, its pictures compared
    // with the index (what is gone leaves it, what is new or changed goes to `pending`).
    bool sync_item(const Category& category, const ItemOnDisk& item, const StoredItem* stored,
                   std::vector<PendingPicture>& pending) {
        const ItemRecord& record = item.record;
        std::int64_t id = stored != nullptr ? stored->id : 0;
        if (id == 0) {
            if (!add_item_.use()
                     .bind(1, category.key)
                     .bind_blob(2, item.name)
                     .bind(3, record.name)
                     .bind(4, record.short_prompt)
                     .bind(5, record.linked)
                     .run())
                return false;
            id = db_.last_insert_rowid();
        } else if (stored->record != record) {
            if (!change_item_.use()
                     .bind(1, id)
                     .bind(2, record.name)
                     .bind(3, record.short_prompt)
                     .bind(4, record.linked)
                     .run())
                return false;
        }

        std::vector<StoredPicture> known;
        if (stored != nullptr) {
            auto use = item_pictures_.use();
            use.bind(1, id);
            int step = 0;
            while ((step = use.step()) == SQLITE_ROW)
                known.push_back(
                    {use.integer(0), use.text(1), use.text(2), use.integer(3), use.integer(4)});
            if (step != SQLITE_DONE) return false;
            std::ranges::sort(known, [](const StoredPicture& a, const StoredPicture& b) {
                return compare_place(a, b) < 0;
            });
        }
        // Both sorted by place: one pass finds what is new, changed and gone.
        std::size_t at = 0;
        for (const PictureOnDisk& picture : item.pictures) {
            while (at < known.size() && compare_place(known[at], picture) < 0)
                if (!remove_pictures(remove_picture_, known[at++].id)) return false;
            std::int64_t picture_id = 0;
            if (at < known.size() && compare_place(known[at], picture) == 0) {
                const StoredPicture& found = known[at++];
                if (found.size == picture.size && found.mtime == picture.mtime) continue;
                picture_id = found.id;
            }
            pending.push_back({picture_id, id, picture.gallery, picture.file,
                               join_path(join_path(item.folder, picture.gallery), picture.file),
                               picture.size, picture.mtime});
        }
        for (; at < known.size(); ++at)
            if (!remove_pictures(remove_picture_, known[at].id)) return false;
        return true;
    }

    bool remove_item(std::int64_t id) {
        return remove_pictures(remove_item_pictures_, id) && remove_item_.use().bind(1, id).run();
    }

    // Writes the counts of the texts' pictures changed in this transaction, and removes the
    // texts no picture uses any more. Called before each commit.
    bool write_uses() {
        for (const auto& [id, change] : uses_changed_) {
            if (change == 0) continue;
            if (!change_uses_.use().bind(1, id).bind(2, change).run()) return false;
            std::optional<std::array<std::string, 3>> unused;
            {
                auto use = remove_unused_text_.use();
                const int step = use.bind(1, id).step();
                if (step == SQLITE_ROW)
                    unused = {use.text(0), use.text(1), use.text(2)};
                else if (step != SQLITE_DONE)
                    return false;
                if (unused && use.step() != SQLITE_DONE) return false;
            }
            if (unused && !remove_text_words_.use()
                               .bind(1, id)
                               .bind(2, (*unused)[0])
                               .bind(3, (*unused)[1])
                               .bind(4, (*unused)[2])
                               .run())
                return false;
        }
        uses_changed_.clear();
        return true;
    }

    // Reads the pending pictures and stores what they say, a batch to a transaction.
    std::expected<void, std::string> read_pictures(const std::vector<PendingPicture>& pending,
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
            Transaction writing(db_, Transaction::Kind::write);
            if (!writing.began()) return std::unexpected(error("writing"));
            for (std::size_t i = start; i < end; ++i)
                if (!store_picture(pending[i], batch[i - start]))
                    return std::unexpected(error("writing a picture"));
            if (!write_uses() || !writing.commit()) return std::unexpected(error("writing"));
            if (progress && (end - told >= step || end == total)) {
                told = end;
                progress(end, total);
            }
        }
        return {};
    }

private:
    // Removes the pictures `remove` finds for `id`, their words and their uses of texts.
    bool remove_pictures(Statement& remove, std::int64_t id) {
        struct Removed {
            std::int64_t id;
            std::string seed;
            std::string file_name;
        };
        std::vector<Removed> removed;
        {
            auto use = remove.use();
            use.bind(1, id);
            int step = 0;
            while ((step = use.step()) == SQLITE_ROW) {
                if (const std::int64_t text = use.integer(1); text != 0) --uses_changed_[text];
                removed.push_back({use.integer(0), use.text(2), use.text(3)});
            }
            if (step != SQLITE_DONE) return false;
        }
        for (const Removed& picture : removed)
            if (!remove_picture_words_.use()
                     .bind(1, picture.id)
                     .bind(2, picture.seed)
                     .bind(3, picture.file_name)
                     .run())
                return false;
        return true;
    }

    // The id of the text `texts` share with other pictures, written where no picture had it;
    // 0 for a picture without one. Nothing on a failure.
    std::optional<std::int64_t> text_id(const PictureTexts& texts) {
        if (!texts.has_text()) return 0;
        {
            auto use = find_text_.use();
            use.bind(1, texts.hash)
                .bind(2, texts.prompt)
                .bind(3, texts.negative)
                .bind(4, texts.model)
                .bind(5, texts.generator);
            const int step = use.step();
            if (step == SQLITE_ROW) return use.integer(0);
            if (step != SQLITE_DONE) return std::nullopt;
        }
        if (!add_text_.use()
                 .bind(1, texts.hash)
                 .bind(2, texts.prompt)
                 .bind(3, texts.negative)
                 .bind(4, texts.model)
                 .bind(5, texts.generator)
                 .run())
            return std::nullopt;
        const std::int64_t id = db_.last_insert_rowid();
        if (!add_text_words_.use()
                 .bind(1, id)
                 .bind(2, texts.prompt)
                 .bind(3, texts.negative)
                 .bind(4, texts.model)
                 .run())
            return std::nullopt;
        return id;
    }

    bool store_picture(const PendingPicture& picture, const PictureTexts& texts) {
        // What a changed picture held until now, as this transaction sees it.
        std::int64_t old_text = 0;
        if (picture.id != 0) {
            std::string old_seed, old_file_name;
            {
                auto use = old_picture_.use();
                const int step = use.bind(1, picture.id).step();
                if (step == SQLITE_DONE)
                    return true;  // gone since the walk: the next update adds it
                if (step != SQLITE_ROW) return false;
                old_text = use.integer(0);
                old_seed = use.text(1);
                old_file_name = use.text(2);
            }
            if (!remove_picture_words_.use()
                     .bind(1, picture.id)
                     .bind(2, old_seed)
                     .bind(3, old_file_name)
                     .run())
                return false;
        }
        const auto text = text_id(texts);
        if (!text) return false;
        if (*text != 0) ++uses_changed_[*text];
        if (old_text != 0) --uses_changed_[old_text];
        const std::string file_name = to_utf8_lossy(picture.file);
        std::int64_t id = picture.id;
        if (id == 0) {
            if (!add_picture_.use()
                     .bind(1, picture.item_id)
                     .bind(2, picture.gallery)
                     .bind_blob(3, picture.file)
                     .bind(4, picture.size)
                     .bind(5, picture.mtime)
                     .bind(6, *text)
                     .bind(7, texts.seed)
                     .bind(8, file_name)
                     .run())
                return false;
            id = db_.last_insert_rowid();
        } else if (!change_picture_.use()
                        .bind(1, id)
                        .bind(2, picture.size)
                        .bind(3, picture.mtime)
                        .bind(4, *text)
                        .bind(5, texts.seed)
                        .bind(6, file_name)
                        .run()) {
            return false;
        }
        return add_picture_words_.use().bind(1, id).bind(2, texts.seed).bind(3, file_name).run();
    }

    Connection& db_;
    Statement find_items_{db_,
                          "SELECT id, folder, name, short_prompt, linked FROM items "
                          "WHERE category=?1"};
    Statement find_item_{db_,
                         "SELECT id, name, short_prompt, linked FROM items "
                         "WHERE category=?1 AND folder=?2"};
    Statement add_item_{db_,
                        "INSERT INTO items(category, folder, name, short_prompt, linked) "
                        "VALUES (?1, ?2, ?3, ?4, ?5)"};
    Statement change_item_{db_, "UPDATE items SET name=?2, short_prompt=?3, linked=?4 WHERE id=?1"};
    Statement remove_item_{db_, "DELETE FROM items WHERE id=?1"};
    Statement item_pictures_{db_,
                             "SELECT id, gallery, file, size, mtime FROM pictures "
                             "WHERE item_id=?1"};
    Statement remove_item_pictures_{db_,
                                    "DELETE FROM pictures WHERE item_id=?1 "
                                    "RETURNING id, text_id, seed, file_name"};
    Statement remove_picture_{db_,
                              "DELETE FROM pictures WHERE id=?1 "
                              "RETURNING id, text_id, seed, file_name"};
    Statement add_picture_{db_,
                           "INSERT INTO pictures(item_id, gallery, file, size, mtime, text_id, "
                           "seed, file_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"};
    Statement change_picture_{db_,
                              "UPDATE pictures SET size=?2, mtime=?3, text_id=?4, seed=?5, "
                              "file_name=?6 WHERE id=?1"};
    Statement old_picture_{db_, "SELECT text_id, seed, file_name FROM pictures WHERE id=?1"};
    Statement add_picture_words_{db_,
                                 "INSERT INTO picture_search(rowid, seed, file_name) "
                                 "VALUES (?1, ?2, ?3)"};
    Statement remove_picture_words_{db_,
                                    "INSERT INTO picture_search(picture_search, rowid, seed, "
                                    "file_name) VALUES ('delete', ?1, ?2, ?3)"};
    Statement find_text_{db_,
                         "SELECT id FROM texts WHERE hash=?1 AND prompt=?2 AND "
                         "negative_prompt=?3 AND model=?4 AND generator=?5"};
    Statement add_text_{db_,
                        "INSERT INTO texts(hash, uses, prompt, negative_prompt, model, generator) "
                        "VALUES (?1, 0, ?2, ?3, ?4, ?5)"};
    Statement change_uses_{db_, "UPDATE texts SET uses=uses+?2 WHERE id=?1"};
    Statement remove_unused_text_{db_,
                                  "DELETE FROM texts WHERE id=?1 AND uses<=0 "
                                  "RETURNING prompt, negative_prompt, model"};
    Statement add_text_words_{db_,
                              "INSERT INTO text_search(rowid, prompt, negative_prompt, model) "
                              "VALUES (?1, ?2, ?3, ?4)"};
    Statement remove_text_words_{db_,
                                 "INSERT INTO text_search(text_search, rowid, prompt, "
                                 "negative_prompt, model) VALUES ('delete', ?1, ?2, ?3, ?4)"};
    // Pictures added or removed per text in the transaction under way.
    std::unordered_map<std::int64_t, std::int64_t> uses_changed_;
};

}  // namespace

std::expected<void, std::string> update_library(Connection& db, std::string_view root,
                                                const IndexProgress& progress,
                                                std::stop_token stop) {
    if (auto used = use_root(db, root); !used) return used;
    Writer writer(db);
    std::vector<PendingPicture> pending;
    for (const Category& category : categories) {
        if (stop.stop_requested()) return {};
        const std::vector<ItemOnDisk> items = items_on_disk(root, category);
        Transaction walking(db, Transaction::Kind::write);
        if (!walking.began()) return std::unexpected(writer.error("writing"));
        auto stored = writer.stored_items(category);
        bool written = true;
        for (const ItemOnDisk& item : items) {
            auto found = stored.find(item.name);
            StoredItem* known = found != stored.end() ? &found->second : nullptr;
            if (known != nullptr) known->seen = true;
            if (!(written = writer.sync_item(category, item, known, pending))) break;
        }
        for (const auto& [name, item] : stored)
            if (written && !item.seen) written = writer.remove_item(item.id);
        if (!written || !writer.write_uses() || !walking.commit())
            return std::unexpected(writer.error("writing"));
    }
    return writer.read_pictures(pending, progress, stop);
}

std::expected<void, std::string> update_item(Connection& db, std::string_view root,
                                             std::string_view category_key,
                                             std::string_view folder_name) {
    const Category* category = find_category(category_key);
    if (category == nullptr) return std::unexpected(std::string(unknown_category_error));
    if (auto used = use_root(db, root); !used) return used;
    Writer writer(db);
    std::vector<PendingPicture> pending;
    {
        Transaction writing(db, Transaction::Kind::write);
        if (!writing.began()) return std::unexpected(writer.error("writing"));
        const auto stored = writer.stored_item(*category, folder_name);
        bool written = true;
        if (const auto item_folder = listed_item_folder(root, *category, folder_name))
            written = writer.sync_item(
                *category, item_on_disk(*category, *item_folder, std::string(folder_name)),
                stored ? &*stored : nullptr, pending);
        else if (stored)
            written = writer.remove_item(stored->id);
        if (!written || !writer.write_uses() || !writing.commit())
            return std::unexpected(writer.error("writing"));
    }
    return writer.read_pictures(pending, {}, {});
}

}  // namespace quorivane::index
