#pragma once
// Arguments in, answers out: how a command's typed body is read from the call's JSON object
// and how its result becomes the JSON text the page receives.
//
// A command reads its arguments by key, in the order of its key list; the first missing or
// mistyped one fails the call with an argument error and the body does not run. Keys a
// command does not read are ignored.
#include <array>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/command.hpp"
#include "library/import.hpp"
#include "library/records.hpp"
#include "library/training_set.hpp"

namespace quorivane {

// A JSON value built for an answer, keys in the order written.
using JsonValue = nlohmann::ordered_json;

// An argument that is a list of strings (paths, item names).
using StringList = std::vector<std::string>;

// Answers ------------------------------------------------------------------------------------

// Compact JSON of a value; invalid UTF-8 is replaced rather than refused.
JsonText to_json(const JsonValue& value);

// Nothing becomes JSON null.
JsonValue nullable(const std::optional<std::string>& text);

// A body's result as the page receives it: nothing becomes null.
Answer to_answer(std::expected<void, std::string> result);

template <class T>
Answer to_answer(std::expected<T, std::string> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return to_json(JsonValue(std::move(*result)));
}

// Written directly: a big library answers megabytes.
Answer to_answer(const Structure& structure);

// What copy_files_to_folder answers: plainly the count, as the page has always read it; with
// `report` also what made way and what was kept beside.
Answer import_answer(std::expected<ImportReport, std::string> imported, bool report);

// Arguments ----------------------------------------------------------------------------------

std::expected<std::string, std::string> decode_arg(std::type_identity<std::string>,
                                                   const nlohmann::json& args,
                                                   std::string_view command, std::string_view key);
std::expected<StringList, std::string> decode_arg(std::type_identity<StringList>,
                                                  const nlohmann::json& args,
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

// The export's "captionSource": "shortPrompt" or "picture".
std::expected<CaptionSource, std::string> caption_source(std::string_view key);

// Builds a command whose body takes the arguments `Args...` read from `keys` in order, and
// optionally the host's services as its first parameter. An argument of type
// std::optional<T> may be left out.
template <class... Args, class Body>
Command make_command(std::string_view name, std::array<std::string_view, sizeof...(Args)> keys,
                     Body body) {
    return {
        name, [name, keys, body](const nlohmann::json& args, const HostServices& host) -> Answer {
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
                    if constexpr (std::is_invocable_v<Body, const HostServices&, const Args&...>)
                        return body(host, *value...);
                    else
                        return body(*value...);
                },
                values);
        }};
}

}  // namespace quorivane
