#include "library/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "library/folders.hpp"
#include "library/layout.hpp"

namespace quorivane {
namespace {

constexpr std::size_t chunk_size = 256 * 1024;

// An open descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a failing close (a late write error) can be seen.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Opens for reading without blocking on a FIFO or taking a terminal swapped in meanwhile.
Fd open_for_reading(const std::string& path) {
    return Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file, -1 on error.
ssize_t read_at(int fd, char* buffer, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool same_contents(int source, const std::string& other_path) {
    const Fd other = open_for_reading(other_path);
    if (!other.valid()) return false;
    std::vector<char> left(chunk_size), right(chunk_size);
    for (off_t offset = 0;;) {
        const ssize_t a = read_at(source, left.data(), chunk_size, offset);
        const ssize_t b = read_at(other.get(), right.data(), chunk_size, offset);
        if (a < 0 || b < 0 || a != b) return false;
        if (a == 0) return true;
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(a)) != 0) return false;
        offset += a;
    }
}

// What lies at a destination, as far as the copy is concerned.
enum class Found { nothing, the_source_itself, same_contents, other_file, folder, unknown };

Found look_at(const std::string& destination, int source, const struct stat& source_info) {
    struct stat entry {};
    if (::lstat(destination.c_str(), &entry) != 0)
        return errno == ENOENT ? Found::nothing : Found::unknown;
    if (S_ISDIR(entry.st_mode)) return Found::folder;
    struct stat target {};
    if (::stat(destination.c_str(), &target) == 0) {
        if (target.st_dev == source_info.st_dev && target.st_ino == source_info.st_ino)
            return Found::the_source_itself;
        if (S_ISREG(target.st_mode) && target.st_size == source_info.st_size &&
            same_contents(source, destination))
            return Found::same_contents;
    }
    return Found::other_file;
}

// Copies the source whole into a new hidden file in `folder` (hidden, so a scan running
// meanwhile never lists a half-written picture) with the source's permission bits. Answers
// its path, or nothing after removing whatever was written.
std::optional<std::string> copy_to_temporary(int source, mode_t mode, std::string_view folder) {
    std::string temp = join_path(folder, ".import-XXXXXX");
    Fd file(::mkostemp(temp.data(), O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    // Set-user and set-group bits are not carried over onto a copy.
    bool ok = ::fchmod(file.get(), mode & 0777) == 0;
    std::vector<char> buffer(chunk_size);
    for (off_t offset = 0; ok;) {
        const ssize_t n = read_at(source, buffer.data(), chunk_size, offset);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write_all(file.get(), buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    // Flushed before it takes the picture's name, so a crash leaves the old file or the whole
    // new one.
    ok = ok && ::fsync(file.get()) == 0;
    ok = file.close() && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return std::nullopt;
    }
    return temp;
}

// Renames without replacing: a file that appeared at `to` meanwhile is never overwritten
// unseen. Answers 0 or the error number.
int rename_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // File systems without the flag get the plain rename; the destination was just seen free.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
#endif
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

enum class Outcome { copied, already_there, skipped };

Outcome copy_file(const std::string& source_path, const std::string& destination,
                  std::string_view folder, const MoveToTrash& move_to_trash) {
    // Follows symbolic links: a link's target is copied under the link's own name.
    struct stat info {};
    if (::stat(source_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Outcome::skipped;
    const Fd source = open_for_reading(source_path);
    struct stat opened {};
    if (!source.valid() || ::fstat(source.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return Outcome::skipped;

    switch (look_at(destination, source.get(), opened)) {
        // A file dropped onto the folder it already lies in is its own destination: copying
        // would only rewrite it, so it stays untouched and counts as imported.
        case Found::the_source_itself:
        // The same picture is already there under this name; nothing to copy.
        case Found::same_contents:
            return Outcome::already_there;
        case Found::folder:
        case Found::unknown:
            return Outcome::skipped;
        case Found::nothing:
        case Found::other_file:
            break;
    }

    // The whole copy is made beside the destination first, so a failure half-way (a full
    // disk) leaves the existing picture as it was and no partial file.
    const auto temp = copy_to_temporary(source.get(), opened.st_mode, folder);
    if (!temp) return Outcome::skipped;

    // A few rounds, in case another copy puts a file at the destination meanwhile.
    for (int round = 0; round < 3; ++round) {
        switch (look_at(destination, source.get(), opened)) {
            case Found::the_source_itself:
            case Found::same_contents:
                ::unlink(temp->c_str());
                return Outcome::already_there;
            case Found::folder:
            case Found::unknown:
                ::unlink(temp->c_str());
                return Outcome::skipped;
            case Found::other_file:
                // Another picture of the same name is kept in the trash, never overwritten;
                // when it cannot go there, it stays and this file is skipped.
                if (!move_to_trash(destination)) {
                    ::unlink(temp->c_str());
                    return Outcome::skipped;
                }
                break;
            case Found::nothing:
                break;
        }
        const int error = rename_without_replacing(*temp, destination);
        if (error == 0) return Outcome::copied;
        if (error != EEXIST) break;
    }
    ::unlink(temp->c_str());
    return Outcome::skipped;
}

// The name the copy gets: the path's last component. A path ending in "/", "." or ".." names
// a folder (or nothing) rather than a file.
std::optional<std::string_view> file_name_of(std::string_view path) {
    // No path can hold NUL; the system would read a shorter path, naming some other file.
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

}  // namespace

std::expected<std::size_t, std::string> copy_files_to_folder(const std::vector<std::string>& files,
                                                             std::string_view target_folder,
                                                             const MoveToTrash& move_to_trash) {
    if (auto full = check_full_path(target_folder); !full) return std::unexpected(full.error());
    if (auto made = make_folders(target_folder); !made) return std::unexpected(made.error());
    std::size_t count = 0;
    bool placed_any = false;
    for (const std::string& file : files) {
        const auto name = file_name_of(file);
        if (!name) continue;
        switch (copy_file(file, join_path(target_folder, *name), target_folder, move_to_trash)) {
            case Outcome::copied:
                placed_any = true;
                ++count;
                break;
            case Outcome::already_there:
                ++count;
                break;
            case Outcome::skipped:
                break;
        }
    }
    // The renames are durable only once the folder itself is flushed.
    if (placed_any) {
        const Fd folder(
            ::open(std::string(target_folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid()) ::fsync(folder.get());
    }
    return count;
}

}  // namespace quorivane
