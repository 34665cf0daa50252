#pragma once
// The profile note of a character or location: a plain text file the user fills in.
#include <expected>
#include <string>
#include <string_view>

namespace quorivane {

// The fresh note for `name`: 24 lines, each ended by a line feed.
std::string profile_text(std::string_view name);

// Writes the fresh note for `name` at `path`, creating its folder chain first. Fails with
// the system error text. Callers check that nothing is there yet.
std::expected<void, std::string> write_profile(const std::string& path, std::string_view name);

}  // namespace quorivane
