#pragma once
// What a command is: a name and a body from the call's JSON arguments to its answer, run with
// what the host lends it. The table (command_table.hpp) lists them; the codec
// (command_codec.hpp) builds a body from typed arguments.
#include <algorithm>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "library/search_index.hpp"
#include "library/settings.hpp"

namespace quorivane {

// A command's success value as the page receives it: compact JSON text, keys in declared
// order. Large records (a library scan) write this text directly.
struct JsonText {
    std::string text;
};

// The answer of a call: its JSON text, or the plain error text the page shows.
using Answer = std::expected<JsonText, std::string>;

// What the running host lends the commands; the page does not pass it. The window sets
// every member; outside it (quorivane-call, tests) those unset mean "no window".
struct HostServices {
    FolderPicker pick_folder;
    // Told, on the worker, after each whole scan with the root folder it read: the window
    // then follows that folder tree and brings the search index up to date in the
    // background. Unset outside the window.
    std::function<void(const std::string& root_folder)> library_scanned;
    // Searches the index as it stands, at once. Unset outside the window, where
    // search_library first brings the index up to date with the disk
    // (search_after_update, library_service.hpp).
    std::function<std::expected<SearchResults, std::string>(std::string_view query)> search;
    // Sends the page an event (its name and its value as JSON text), from any thread, in the
    // order sent. Unset outside the window.
    std::function<void(std::string_view name, std::string json)> send_event;
};

struct Command {
    std::string_view name;
    std::function<Answer(const nlohmann::json& args, const HostServices& host)> run;
};

using CommandTable = std::span<const Command>;

// Exact, case-sensitive lookup.
inline const Command* find_command(CommandTable table, std::string_view name) {
    const auto found = std::ranges::find(table, name, &Command::name);
    return found == table.end() ? nullptr : &*found;
}

inline std::string not_found_error(std::string_view name) {
    return "Unknown command \"" + std::string(name) + "\"";
}

}  // namespace quorivane
