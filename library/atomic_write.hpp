#pragma once
// Crash-safe replacement of a whole file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorivane {

// Replaces `path` with `bytes` so that a crash, a kill or a full disk leaves either the old
// file or the new one, never a torn one: the bytes go to a temporary file in the same folder,
// which is flushed and renamed over the old file; the folder is flushed last. On failure the
// old file is untouched, the temporary file is removed and the system error text returned.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes);

}  // namespace quorivane
