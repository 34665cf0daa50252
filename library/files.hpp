#pragma once
// Whole-file reading, whether a path is a folder, and the system error text that commands
// hand to the page ("No such file or directory (os error 2)").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorivane {

std::string system_error_text(int error_number);

std::optional<std::string> read_file(const std::filesystem::path& path);

// Whether `path` is a folder once links are followed.
bool is_folder(const std::string& path);

// The same for an entry of a folder listing, given the type the listing reported for it
// (`dirent::d_type`): that type answers for plain entries, so only links and entries of
// unknown type cost a stat.
bool is_folder(const std::string& path, unsigned char listed_type);

}  // namespace quorivane
