#include "library/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "library/descriptor.hpp"
#include "library/files.hpp"

namespace quorivane {
namespace fs = std::filesystem;

namespace {

// Temporary files are named "." + the file's name + ".tmp-" + digits, beside the file.
constexpr std::string_view temporary_marker = ".tmp-";

bool is_temporary_of(std::string_view entry, std::string_view file_name) {
    if (!entry.starts_with('.')) return false;
    entry.remove_prefix(1);
    if (!entry.starts_with(file_name)) return false;
    entry.remove_prefix(file_name.size());
    if (!entry.starts_with(temporary_marker)) return false;
    entry.remove_prefix(temporary_marker.size());
    return !entry.empty() && entry.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether the open file `fd` is still the regular file named `path`.
bool still_named(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           S_ISREG(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int lock(int fd, int operation) {
    int result;
    do result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Creates a fresh file next to `target` with a name nobody else uses, with the usual 0666 mode
// (less the umask) so the new file gets the same rights as a plainly written one.
std::expected<std::pair<int, fs::path>, int> create_temporary_beside(const fs::path& target) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path temp = target;
        temp += std::string(temporary_marker) + std::to_string(random() % 1000000000000ULL);
        temp = temp.parent_path() / ("." + temp.filename().string());
        const auto fd = create_locked_temporary(temp, 0666);
        if (fd) return std::pair{*fd, temp};
        if (fd.error() != EEXIST) return std::unexpected(fd.error());
    }
    return std::unexpected(EEXIST);
}

// Removes the temporary files of `target` that writers killed half-way left in its folder.
void remove_leftovers_of(const fs::path& target) {
    const std::string file_name = target.filename().string();
    remove_leftovers(target.has_parent_path() ? target.parent_path() : fs::path("."),
                     [&](std::string_view entry) { return is_temporary_of(entry, file_name); });
}

constexpr std::string_view name_letters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string random_name(std::string_view prefix) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name(prefix);
    for (std::size_t i = 0; i < random_name_letters; ++i)
        name += name_letters[random() % name_letters.size()];
    return name;
}

bool is_random_name(std::string_view name, std::string_view prefix) {
    return name.size() == prefix.size() + random_name_letters && name.starts_with(prefix) &&
           name.find_first_not_of(name_letters, prefix.size()) == std::string_view::npos;
}

std::expected<int, int> create_locked_temporary(const fs::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(errno);
    // A cleaner that took the file for a leftover before the lock removed its name.
    if (lock(fd, LOCK_EX) != 0 || still_named(fd, path)) return fd;
    ::close(fd);
    return std::unexpected(EEXIST);
}

void remove_leftovers(const fs::path& folder,
                      const std::function<bool(std::string_view name)>& is_temporary) {
    std::vector<fs::path> candidates;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (is_temporary(entry->d_name)) candidates.push_back(folder / entry->d_name);
        ::closedir(dir);
    }
    // A live writer holds the lock on its file (the own ones of this process too: locks belong
    // to the open file, not to the process), so only a file that can be locked is taken away.
    for (const fs::path& candidate : candidates) {
        const Fd file(
            ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file.valid()) continue;
        if (lock(file.get(), LOCK_EX | LOCK_NB) == 0 && still_named(file.get(), candidate))
            ::unlink(candidate.c_str());
    }
}

std::expected<void, std::string> write_file_atomically(const fs::path& path,
                                                       std::string_view bytes) {
    auto created = create_temporary_beside(path);
    if (!created) return std::unexpected(system_error_text(created.error()));
    const fs::path temp = created->second;
    const Fd file(created->first);
    remove_leftovers_of(path);

    int error = 0;
    if (!write_all(file.get(), bytes) || ::fsync(file.get()) != 0) error = errno;
    // Renamed while still locked, so no cleaner can take it for a leftover meanwhile. The
    // bytes are flushed already: closing afterwards cannot lose them.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return std::unexpected(system_error_text(error));
    }
    // The rename is durable only once the folder itself is flushed.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    return {};
}

}  // namespace quorivane
