#pragma once
// The commands the page can call: their names, argument keys and typed bodies.
//
// A call names a command and passes one JSON object of arguments. Each command reads its
// arguments by key, in the order of its key list; the first missing or mistyped one fails
// the call with an argument error and the body does not run. Keys a command does not read
// are ignored.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/page_events.hpp"
#include "library/search_index.hpp"
#include "library/settings.hpp"

namespace quorivane {

using Value = nlohmann::ordered_json;

// A command's success value as the page receives it: compact JSON text, keys in declared
// order. Large records (a library scan) write this text directly.
struct Json {
    std::string text;
};

using Answer = std::expected<Json, std::string>;

// What a command may ask of the running application; the page does not pass it.
struct AppAccess {
    FolderPicker pick_folder;
    // Told, on the worker, after each whole scan with the root folder it read: the window
    // then follows that folder tree and brings the search index up to date in the
    // background. Unset outside the window.
    std::function<void(const std::string& root_folder)> library_scanned;
    // Searches the index as it stands, at once. Unset outside the window, where
    // search_library first brings the index up to date with the disk itself.
    std::function<std::expected<SearchResults, std::string>(std::string_view query)> search;
    // Sends the page an event (its name and its value as JSON text), from any thread, in the
    // order sent. Unset outside the window.
    std::function<void(std::string_view name, std::string json)> send_event;
};

struct Command {
    std::string_view name;
    std::function<Answer(const nlohmann::json& args, const AppAccess& app)> run;
};

using CommandTable = std::span<const Command>;

// The application's commands.
CommandTable command_table();

// Exact, case-sensitive lookup.
const Command* find_command(CommandTable table, std::string_view name);

std::string not_found_error(std::string_view name);

// Compact JSON of a value; invalid UTF-8 is replaced rather than refused.
Json to_json(const Value& value);

// Nothing becomes JSON null.
Value nullable(const std::optional<std::string>& text);

// Argument decoding ---------------------------------------------------------------------------

std::expected<std::string, std::string> decode_arg(std::type_identity<std::string>,
                                                   const nlohmann::json& args,
                                                   std::string_view command, std::string_view key);
std::expected<std::vector<std::string>, std::string> decode_arg(
    std::type_identity<std::vector<std::string>>, const nlohmann::json& args,
    std::string_view command, std::string_view key);
std::expected<bool, std::string> decode_arg(std::type_identity<bool>, const nlohmann::json& args,
                                            std::string_view command, std::string_view key);
// A whole JSON number; one beyond the type's range is its largest or smallest value.
std::expected<std::int64_t, std::string> decode_arg(std::type_identity<std::int64_t>,
                                                    const nlohmann::json& args,
                                                    std::string_view command, std::string_view key);

// An optional argument: an absent key is nothing; a present one must have the type of T.
template <class T>
std::expected<std::optional<T>, std::string> decode_arg(std::type_identity<std::optional<T>>,
                                                        const nlohmann::json& args,
                                                        std::string_view command,
                                                        std::string_view key) {
    if (!args.is_object() || args.find(key) == args.end()) return std::optional<T>();
    auto value = decode_arg(std::type_identity<T>{}, args, command, key);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
}

// Builds a command whose body takes the arguments `Args...` read from `keys` in order, and
// optionally the application access as its first parameter. An argument of type
// std::optional<T> may be left out.
template <class... Args, class Body>
Command make_command(std::string_view name, std::array<std::string_view, sizeof...(Args)> keys,
                     Body body) {
    return {name, [name, keys, body](const nlohmann::json& args, const AppAccess& app) -> Answer {
                std::tuple<std::optional<Args>...> values;
                std::string error;
                const bool decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
                    // && stops at the first failure, so keys are read in table order.
                    return ([&] {
                        auto value = decode_arg(std::type_identity<Args>{}, args, name, keys[I]);
                        if (!value) {
                            error = std::move(value.error());
                            return false;
                        }
                        std::get<I>(values) = std::move(*value);
                        return true;
                    }() && ...);
                }
                (std::index_sequence_for<Args...>{});
                if (!decoded) return std::unexpected(std::move(error));
                return std::apply(
                    [&](auto&... value) -> Answer {
                        if constexpr (std::is_invocable_v<Body, const AppAccess&, const Args&...>)
                            return body(app, *value...);
                        else
                            return body(*value...);
                    },
                    values);
            }};
}

}  // namespace quorivane
