#pragma once
// Crash-safe replacement of a whole file.
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quorivane {

// Replaces `path` with `bytes` so that a crash, a kill or a full disk leaves either the old
// file or the new one, never a torn one: the bytes go to a temporary file in the same folder,
// which is flushed and renamed over the old file; the folder is flushed last. On failure the
// old file is untouched, the temporary file is removed and the system error text returned.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes);

// Temporary files of writers that a kill may cut short. A writer holds an exclusive lock on its
// temporary file from its creation until it has renamed or removed it. The system drops the
// lock when the writer dies, so a temporary file that can be locked is a dead writer's leftover.

// Creates the new file `path` (exclusively, with `mode` less the umask) and locks it. Answers
// the open descriptor, or the error number: EEXIST also when a cleaner removed the file before
// the lock was taken, so that the caller tries another name. Where the file system has no
// locks the file is answered unlocked; cleaners cannot lock there either and remove nothing.
std::expected<int, int> create_locked_temporary(const std::filesystem::path& path, mode_t mode);

// Removes from `folder` every regular file whose name `is_temporary` accepts and that no live
// writer holds locked.
void remove_leftovers(const std::filesystem::path& folder,
                      const std::function<bool(std::string_view name)>& is_temporary);

// A hidden name for a writer's own entry: `prefix` (starting with ".") and six random letters
// or digits, a new one on every call; whether a name is one of those.
inline constexpr std::size_t random_name_letters = 6;
std::string random_name(std::string_view prefix);
bool is_random_name(std::string_view name, std::string_view prefix);

}  // namespace quorivane
