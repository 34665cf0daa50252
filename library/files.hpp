#pragma once
// Whole-file reading and crash-safe writing, and the system error text that commands hand
// to the page ("No such file or directory (os error 2)").
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorivane {

std::string system_error_text(int error_number);

std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that a crash, a kill or a full disk leaves either the old
// file or the new one, never a torn one: the bytes go to a temporary file in the same folder,
// which is flushed and renamed over the old file; the folder is flushed last. On failure the
// old file is untouched, the temporary file is removed and the system error text returned.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes);

}  // namespace quorivane
