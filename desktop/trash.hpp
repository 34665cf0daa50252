#pragma once
// The user's trash (the freedesktop Trash through GIO), for files that make way for others.
#include <expected>
#include <string>

namespace quorivane {

// Moves the file or folder at `path` into the trash, from where the user can restore it.
// Fails with GIO's message, which names the file and the reason.
std::expected<void, std::string> move_to_trash(const std::string& path);

}  // namespace quorivane
