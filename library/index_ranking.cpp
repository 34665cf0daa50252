#include "library/index_ranking.hpp"

// A search in three steps. Each term is looked up in both full-text tables: the distinct
// texts it is in (few, however many pictures share them) and the pictures whose seed or
// file name hold it. A picture matches when, for every term, its text or the picture itself
// is among those. Then the newest matches: where matches are many, by going through the
// pictures newest first (an index on time) until enough are found; where they are few, or
// that walk found too few among the first rows it read, by gathering them (the newest
// pictures of each text holding every term, by an index on text and time; the pictures
// matched by seed or file name one by one) and sorting those. Last, where each is.

#include <algorithm>
#include <tuple>

#include "library/index_schema.hpp"

namespace quorivane::index {
namespace {

// Per picture asked for: rows read at most while gathering matches before walking the
// pictures newest first instead (a walk reads about limit × pictures / matches rows); and
// rows that walk reads at most before gathering after all. For 200 pictures, 4,000 and
// 10,000 rows: a few milliseconds each.
constexpr std::size_t gather_per_picture = 20;
constexpr std::size_t walk_per_picture = 50;

// Ids in ascending order, as full-text queries give them.
bool holds(const std::vector<std::int64_t>& ids, std::int64_t id) {
    return std::ranges::binary_search(ids, id);
}

// Where one term is found.
struct TermMatches {
    std::vector<std::int64_t> texts;     // ascending
    std::vector<std::int64_t> uses;      // pictures using each of `texts`
    std::vector<std::int64_t> pictures;  // ascending
};

struct Match {
    std::int64_t mtime;
    std::int64_t id;

    // Newest first; the later indexed first at equal times.
    bool operator<(const Match& other) const {
        return std::tie(other.mtime, other.id) < std::tie(mtime, id);
    }
    bool operator==(const Match&) const = default;
};

int count_token(void* found, int, const char*, int, int, int) {
    *static_cast<bool*>(found) = true;
    return SQLITE_DONE;  // one is enough: stops the tokenizer
}

}  // namespace

PictureFinder::PictureFinder(sqlite::Connection& db) : db_(db) {
    fts5_api* api = nullptr;
    {
        sqlite::Statement get(db, "SELECT fts5(?1)");
        if (get.valid()) get.use().bind_pointer(1, &api, "fts5_api_ptr").step();
    }
    void* context = nullptr;
    const char* arguments[] = {"remove_diacritics", "2"};
    if (api != nullptr &&
        api->xFindTokenizer(api, "unicode61", &context, &tokenizer_api_) == SQLITE_OK &&
        tokenizer_api_.xCreate(context, arguments, 2, &tokenizer_) != SQLITE_OK)
        tokenizer_ = nullptr;
}

PictureFinder::~PictureFinder() {
    if (tokenizer_ != nullptr) tokenizer_api_.xDelete(tokenizer_);
}

// Prepared at the first search, inside its read transaction, and again after a failure: a
// statement that failed to prepare (the tables being remade by another connection at that
// moment) must not leave this connection unable to search for good. The reason is read at the
// failure itself, before another statement's success clears the connection's message.
std::expected<void, std::string> PictureFinder::prepare() {
    if (prepared_) return {};
    const std::pair<sqlite::Statement*, const char*> statements[] = {
        {&texts_,
         "SELECT t.id, t.uses FROM text_search s JOIN texts t ON t.id = s.rowid "
         "WHERE text_search MATCH ?1 ORDER BY t.id"},
        {&pictures_,
         "SELECT rowid FROM picture_search WHERE picture_search MATCH ?1 ORDER BY rowid"},
        {&newest_, "SELECT id, text_id FROM pictures ORDER BY mtime DESC, id DESC"},
        {&of_text_,
         "SELECT mtime, id FROM pictures WHERE text_id=?1 ORDER BY mtime DESC, id DESC LIMIT ?2"},
        {&picture_, "SELECT mtime, text_id FROM pictures WHERE id=?1"},
        {&details_,
         "SELECT i.category, i.folder, i.name, p.gallery, p.file, coalesce(t.prompt, '') "
         "FROM pictures p JOIN items i ON i.id = p.item_id "
         "LEFT JOIN texts t ON t.id = p.text_id WHERE p.id=?1"},
    };
    for (const auto& [statement, sql] : statements) {
        *statement = sqlite::Statement(db_, sql);
        if (!statement->valid()) return std::unexpected(database_error(db_, "searching"));
    }
    prepared_ = true;
    return {};
}

bool PictureFinder::has_words(const std::string& text) const {
    if (tokenizer_ == nullptr) return true;
    bool found = false;
    tokenizer_api_.xTokenize(tokenizer_, &found, FTS5_TOKENIZE_QUERY, text.data(),
                             static_cast<int>(text.size()), count_token);
    return found;
}

std::expected<std::optional<std::vector<RankedPicture>>, std::string> PictureFinder::newest(
    const std::vector<QueryTerm>& terms, std::size_t limit) {
    if (auto prepared = prepare(); !prepared) return std::unexpected(prepared.error());

    std::vector<TermMatches> matches;
    for (const QueryTerm& term : terms) {
        if (!has_words(term.text)) continue;
        TermMatches found;
        {
            auto use = texts_.use();
            use.bind(1, term.match);
            int step = 0;
            while ((step = use.step()) == SQLITE_ROW) {
                found.texts.push_back(use.integer(0));
                found.uses.push_back(use.integer(1));
            }
            if (step != SQLITE_DONE) return std::nullopt;
        }
        {
            auto use = pictures_.use();
            use.bind(1, term.match);
            int step = 0;
            while ((step = use.step()) == SQLITE_ROW) found.pictures.push_back(use.integer(0));
            if (step != SQLITE_DONE) return std::nullopt;
        }
        // A term found nowhere: nothing matches them all.
        if (found.texts.empty() && found.pictures.empty()) return std::vector<RankedPicture>{};
        matches.push_back(std::move(found));
    }
    if (matches.empty()) return std::vector<RankedPicture>{};

    // The texts holding every term (every picture using one matches), with their uses.
    std::vector<std::int64_t> shared = matches[0].texts;
    std::vector<std::int64_t> shared_uses = matches[0].uses;
    for (std::size_t t = 1; t < matches.size(); ++t) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < shared.size(); ++i)
            if (holds(matches[t].texts, shared[i])) {
                shared[kept] = shared[i];
                shared_uses[kept++] = shared_uses[i];
            }
        shared.resize(kept);
        shared_uses.resize(kept);
    }
    const auto is_match = [&](std::int64_t picture, std::int64_t text) {
        if (holds(shared, text)) return true;
        return std::ranges::all_of(matches, [&](const TermMatches& found) {
            return holds(found.texts, text) || holds(found.pictures, picture);
        });
    };

    // Pictures matched by their own words, each once.
    std::vector<std::int64_t> own;
    for (const TermMatches& found : matches)
        own.insert(own.end(), found.pictures.begin(), found.pictures.end());
    std::ranges::sort(own);
    own.erase(std::unique(own.begin(), own.end()), own.end());

    std::size_t to_gather = own.size();
    for (const std::int64_t uses : shared_uses)
        to_gather += static_cast<std::size_t>(
            std::min<std::int64_t>(uses, static_cast<std::int64_t>(limit)));

    std::vector<Match> newest;
    bool complete = false;
    if (to_gather > gather_per_picture * limit) {
        auto use = newest_.use();
        std::size_t read = 0;
        int step = 0;
        while (newest.size() < limit && read < walk_per_picture * limit &&
               (step = use.step()) == SQLITE_ROW) {
            ++read;
            const std::int64_t id = use.integer(0);
            if (is_match(id, use.integer(1))) newest.push_back({0, id});
        }
        if (step != SQLITE_ROW && step != SQLITE_DONE && step != 0)
            return std::unexpected(database_error(db_, "searching"));
        complete = newest.size() == limit || step == SQLITE_DONE;
    }
    if (!complete) {
        newest.clear();
        for (const std::int64_t text : shared) {
            auto use = of_text_.use();
            use.bind(1, text).bind(2, static_cast<std::int64_t>(limit));
            int step = 0;
            while ((step = use.step()) == SQLITE_ROW)
                newest.push_back({use.integer(0), use.integer(1)});
            if (step != SQLITE_DONE) return std::unexpected(database_error(db_, "searching"));
        }
        for (const std::int64_t id : own) {
            auto use = picture_.use();
            const int step = use.bind(1, id).step();
            if (step == SQLITE_DONE) continue;
            if (step != SQLITE_ROW) return std::unexpected(database_error(db_, "searching"));
            const std::int64_t text = use.integer(1);
            // A picture of a shared text is there already, or older than that text's newest.
            if (!holds(shared, text) && is_match(id, text)) newest.push_back({use.integer(0), id});
        }
        const std::size_t kept = std::min(limit, newest.size());
        std::partial_sort(newest.begin(), newest.begin() + static_cast<std::ptrdiff_t>(kept),
                          newest.end());
        newest.resize(kept);
    }

    std::vector<RankedPicture> pictures;
    pictures.reserve(newest.size());
    for (const Match& match : newest) {
        auto use = details_.use();
        const int step = use.bind(1, match.id).step();
        if (step == SQLITE_DONE) continue;
        if (step != SQLITE_ROW) return std::unexpected(database_error(db_, "searching"));
        pictures.push_back(
            {use.text(0), use.text(1), use.text(2), use.text(3), use.text(4), use.text(5)});
    }
    return pictures;
}

}  // namespace quorivane::index
