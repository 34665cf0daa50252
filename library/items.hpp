#pragma once
// The commands that create items and change their records: folders and "_meta.json" under
// the root folder that the settings store remembers.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/meta.hpp"

namespace quorivane {

// Each fails with "No root folder set" when none is saved, with missing_library_error when the
// saved root is not an existing folder (a missing category folder in it is made), with a
// refusal when a name is not a single plain folder name, and otherwise with the system error
// text of the step that failed.
std::expected<void, std::string> create_person(std::string_view name,
                                               std::string_view short_prompt);
std::expected<void, std::string> create_location(std::string_view name,
                                                 std::string_view short_prompt);
std::expected<void, std::string> create_project(std::string_view name,
                                                std::vector<std::string> personen,
                                                std::vector<std::string> orte);

// Replaces the short prompt of a character ("personen") or, for any other item type, a
// location, keeping the rest of a readable record; an unreadable one starts afresh.
std::expected<void, std::string> update_prompt(std::string_view item_type,
                                               std::string_view item_name,
                                               std::string_view short_prompt);

// Renames the project folder when the name changed, then writes a whole new record into it.
// `folder` is the project's folder when its name on disk is not the record's name (renamed by
// hand): it is renamed only when the name changed, and otherwise keeps its own name. Without it,
// `old_name` is the folder.
std::expected<void, std::string> update_project(
    std::string_view old_name, std::string_view name, std::vector<std::string> personen,
    std::vector<std::string> orte, std::optional<std::string_view> folder = std::nullopt);

// Replaces "_meta.json" in `item_folder` atomically with the record's writing form.
std::expected<void, std::string> write_meta(std::string_view item_folder, const Meta& meta);

}  // namespace quorivane
