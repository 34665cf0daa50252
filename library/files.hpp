#pragma once
// Whole-file reading, and the system error text that commands hand to the page
// ("No such file or directory (os error 2)").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorivane {

std::string system_error_text(int error_number);

std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace quorivane
