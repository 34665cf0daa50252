/*
 * Reads whole files through a self-closing descriptor, tests paths for being folders and formats
 * error numbers as text.
 */
#include "library/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "library/descriptor.hpp"

namespace quorivane {
namespace fs = std::filesystem;

std::string system_error_text(int error_number) {
    return std::generic_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

std::optional<std::string> read_file(const fs::path& path) {
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    std::string bytes;
    struct stat info {};
    // The reported size only saves reallocations; the loop reads until the end, so a file that
    // reports 0 or grows meanwhile is still read.
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;  // a folder, say
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool is_folder(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts; a dangling link makes it fail and gives
    // false.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_folder(const std::string& path, unsigned char listed_type) {
    if (listed_type == DT_DIR) return true;
    // A link's target and an unknown type can't be told from the listing.
    if (listed_type != DT_LNK && listed_type != DT_UNKNOWN) return false;
    return is_folder(path);
}

}  // namespace quorivane
