#pragma once
// Which pictures a search finds, and in what order: every picture holding all the terms, in
// its shared text (prompt, negative prompt, model) or its own (seed, file name), newest
// first by the file's modification time (the later indexed first where two are equal).
//
// Newest first is the order a picture browser shows, and what someone searching their own
// pictures most often wants: the picture made last week, not one of a thousand older ones
// that say the same words more often. It is also an order the index keeps ready (by time),
// so a search costs the same for a word in every prompt as for a rare one, and every match
// counts, not only some ranked few.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "library/index_query.hpp"
#include "library/sqlite.hpp"

namespace quorivane::index {

// A picture found, as the index holds it: its item's category key, folder (bytes as listed)
// and name, its gallery folder, file name (bytes as listed) and prompt.
struct RankedPicture {
    std::string category;
    std::string item_folder;
    std::string item;
    std::string gallery;
    std::string file;
    std::string prompt;
};

// Searches one connection, with its statements prepared once.
class PictureFinder {
public:
    explicit PictureFinder(sqlite::Connection& db);
    PictureFinder(const PictureFinder&) = delete;
    PictureFinder& operator=(const PictureFinder&) = delete;
    ~PictureFinder();

    // The newest `limit` pictures holding every term, newest first; nothing when the
    // full-text engine refused a term; an error text when the tables cannot be read. A term
    // in which the tokenizer finds no word ("+", "-") asks for nothing.
    std::expected<std::optional<std::vector<RankedPicture>>, std::string> newest(
        const std::vector<QueryTerm>& terms, std::size_t limit);

private:
    bool has_words(const std::string& text) const;
    std::expected<void, std::string> prepare();

    sqlite::Connection& db_;
    sqlite::Statement texts_;
    sqlite::Statement pictures_;
    sqlite::Statement newest_;
    sqlite::Statement of_text_;
    sqlite::Statement picture_;
    sqlite::Statement details_;
    bool prepared_ = false;
    // The full-text tables' tokenizer, to tell a term without words; none where SQLite
    // does not give it (every term then counts).
    fts5_tokenizer tokenizer_api_{};
    Fts5Tokenizer* tokenizer_ = nullptr;
};

}  // namespace quorivane::index
