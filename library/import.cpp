#include "library/import.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "library/atomic_write.hpp"
#include "library/descriptor.hpp"
#include "library/folders.hpp"
#include "library/layout.hpp"

namespace quorivane {
namespace {

constexpr std::size_t chunk_size = 256 * 1024;

// Copies are written in batches of at most this many files, each batch flushed at once. A
// batch holds no descriptors, only names; the bound keeps what a kill can leave behind, and
// the time until the first pictures show, small.
constexpr std::size_t batch_size = 1024;

// Opens for reading without blocking on a FIFO or taking a terminal swapped in meanwhile.
Fd open_for_reading(const std::string& path) {
    return Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

bool same_contents(int contents, const std::string& other_path) {
    const Fd other = open_for_reading(other_path);
    if (contents < 0 || !other.valid()) return false;
    std::vector<char> left(chunk_size), right(chunk_size);
    for (off_t offset = 0;;) {
        const ssize_t a = read_at(contents, left.data(), chunk_size, offset);
        const ssize_t b = read_at(other.get(), right.data(), chunk_size, offset);
        if (a < 0 || b < 0 || a != b) return false;
        if (a == 0) return true;
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(a)) != 0) return false;
        offset += a;
    }
}

// The file on its way in: which file it comes from, and where its bytes can be read (an open
// descriptor, or else the path of its copy).
struct Incoming {
    dev_t source_device;
    ino_t source_inode;
    off_t size;
    int contents = -1;
    const std::string* copy = nullptr;
};

// What lies at a destination, as far as the copy is concerned.
enum class Found { nothing, the_source_itself, same_contents, other_file, folder, unknown };

Found look_at(const std::string& destination, const Incoming& incoming) {
    struct stat entry {};
    if (::lstat(destination.c_str(), &entry) != 0)
        return errno == ENOENT ? Found::nothing : Found::unknown;
    if (S_ISDIR(entry.st_mode)) return Found::folder;
    struct stat target {};
    if (::stat(destination.c_str(), &target) == 0) {
        if (target.st_dev == incoming.source_device && target.st_ino == incoming.source_inode)
            return Found::the_source_itself;
        if (S_ISREG(target.st_mode) && target.st_size == incoming.size) {
            const Fd copy = incoming.contents < 0 && incoming.copy != nullptr
                                ? open_for_reading(*incoming.copy)
                                : Fd();
            if (same_contents(incoming.contents < 0 ? copy.get() : incoming.contents, destination))
                return Found::same_contents;
        }
    }
    return Found::other_file;
}

// Each import holds a mark in its folder: a hidden empty file ".import-" and six letters or
// digits, locked for as long as the import runs. Its copies are named after the mark, "-" and
// a number, and are hidden too, so that a scan running meanwhile never lists a half-written
// picture. A mark that can be locked is a killed import's; its copies are leftovers.
constexpr std::string_view mark_prefix = ".import-";
constexpr std::size_t mark_length = mark_prefix.size() + random_name_letters;

bool is_mark(std::string_view name) { return is_random_name(name, mark_prefix); }

bool is_copy(std::string_view name) {
    return name.size() > mark_length + 1 && is_mark(name.substr(0, mark_length)) &&
           name[mark_length] == '-' &&
           name.find_first_not_of("0123456789", mark_length + 1) == std::string_view::npos;
}

// Removes what imports killed half-way left in `folder`: their marks, and the copies whose
// mark is gone. A live import's mark is never gone: only a cleaner removes one, and only when
// it can lock it, which it can before the import has locked it, when there are no copies yet.
void remove_leftovers_of_imports(const std::string& folder) {
    remove_leftovers(folder, is_mark);
    std::vector<std::string> copies;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (is_copy(entry->d_name)) copies.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    for (const std::string& copy : copies) {
        struct stat mark {};
        const std::string mark_path = join_path(folder, copy.substr(0, mark_length));
        if (::lstat(mark_path.c_str(), &mark) != 0 && errno == ENOENT)
            ::unlink(join_path(folder, copy).c_str());
    }
}

// The running import's mark and the naming of its copies.
class Mark {
public:
    // Creates and locks a new mark in `folder`. Answers the error number on failure.
    static std::expected<Mark, int> create(std::string_view folder) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = join_path(folder, random_name(mark_prefix));
            const auto fd = create_locked_temporary(path, 0600);
            if (fd) return Mark(Fd(*fd), std::move(path));
            if (fd.error() != EEXIST) return std::unexpected(fd.error());
        }
        return std::unexpected(EEXIST);
    }

    // Creates the next copy's file, empty, with the given permission bits (set-user and
    // set-group bits are not carried over onto a copy). Answers it and its path.
    std::expected<std::pair<Fd, std::string>, int> create_copy(mode_t mode) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = path_ + "-" + std::to_string(++copies_);
            Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!fd.valid() && errno == EEXIST) continue;
            if (!fd.valid()) return std::unexpected(errno);
            if (::fchmod(fd.get(), mode & 0777) != 0) {
                const int error = errno;
                ::unlink(path.c_str());
                return std::unexpected(error);
            }
            return std::pair{std::move(fd), std::move(path)};
        }
        return std::unexpected(EEXIST);
    }

    // Removes the mark once every copy has its name or is gone; the lock goes with the close.
    void remove() { ::unlink(path_.c_str()); }

private:
    Mark(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    Fd fd_;
    std::string path_;
    std::size_t copies_ = 0;
};

// A whole copy, written and closed, waiting for the flush and its name.
struct Pending {
    std::string name;  // the name it is to take
    std::string copy;  // the copy's path
    dev_t source_device;
    ino_t source_inode;
    off_t size;
};

enum class Prepared { pending, already_there, skipped };

// Copies one source into a new copy file of the import (making its mark on the first copy),
// appended to `batch`, unless the picture is there already or cannot be copied.
Prepared prepare(const std::string& source_path, std::string_view name, std::string_view folder,
                 std::optional<Mark>& mark, std::vector<Pending>& batch) {
    // Follows symbolic links: a link's target is copied under the link's own name.
    struct stat info {};
    if (::stat(source_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Prepared::skipped;
    const Fd source = open_for_reading(source_path);
    struct stat opened {};
    if (!source.valid() || ::fstat(source.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return Prepared::skipped;

    switch (look_at(join_path(folder, name),
                    {opened.st_dev, opened.st_ino, opened.st_size, source.get()})) {
        // A file dropped onto the folder it already lies in is its own destination: copying
        // would only rewrite it, so it stays untouched and counts as imported.
        case Found::the_source_itself:
        // The same picture is already there under this name; nothing to copy.
        case Found::same_contents:
            return Prepared::already_there;
        case Found::folder:
        case Found::unknown:
            return Prepared::skipped;
        case Found::nothing:
        case Found::other_file:
            break;
    }

    // The whole copy is made beside the destination first, so a failure half-way (a full
    // disk) leaves the existing picture as it was and no partial file.
    if (!mark) {
        auto made = Mark::create(folder);
        if (!made) return Prepared::skipped;
        mark = std::move(*made);
    }
    auto copy = mark->create_copy(opened.st_mode);
    if (!copy) return Prepared::skipped;
    auto& [file, path] = *copy;
    struct stat written {};
    if (!copy_bytes(source.get(), file.get()) || ::fstat(file.get(), &written) != 0) {
        ::unlink(path.c_str());
        return Prepared::skipped;
    }
    batch.push_back(
        {std::string(name), std::move(path), opened.st_dev, opened.st_ino, written.st_size});
    return Prepared::pending;
}

// Puts the batch's bytes on disk before any copy takes its name, so that a crash leaves each
// picture absent or whole. One flush of the file system costs far less than one per file
// (each of which waits for its own journal commit); where it fails, each file is flushed on
// its own, and those that fail are dropped. `folder` was opened before the first write, so
// its flush reports every write error since.
void flush(std::vector<Pending>& batch, int folder) {
    if (folder >= 0 && ::syncfs(folder) == 0) return;
    std::erase_if(batch, [](const Pending& copy) {
        const Fd file(::open(copy.copy.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.valid() && ::fsync(file.get()) == 0) return false;
        ::unlink(copy.copy.c_str());
        return true;
    });
}

// Renames without replacing: a file that appeared at `to` meanwhile is never overwritten
// unseen. Answers 0 or the error number.
int rename_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
#endif
    // Without the flag (a network volume, say), a new link fails on a taken name just as well.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    // File systems without links get the plain rename; the destination was just seen free.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// "<stem> (n).<ext>", or "<name> (n)" for a name without extension. A dot at the start begins
// a hidden name, not an extension.
std::string numbered_name(std::string_view name, int n) {
    const std::string number = " (" + std::to_string(n) + ")";
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + number;
    return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

enum class Placed { copied, kept_beside, already_there, skipped };

// Gives the copy the first free name "<stem> (2).<ext>", "<stem> (3).<ext>", ... beside the
// picture that keeps its name. A name that holds these very contents already takes the copy's
// place instead.
Placed keep_beside(const Pending& copy, std::string_view folder, const Incoming& incoming) {
    for (int n = 2, attempt = 0; attempt < 10000; ++attempt) {
        const std::string candidate = join_path(folder, numbered_name(copy.name, n));
        switch (look_at(candidate, incoming)) {
            case Found::the_source_itself:
            case Found::same_contents:
                return Placed::already_there;
            case Found::unknown:  // an over-long name, say
                return Placed::skipped;
            case Found::folder:
            case Found::other_file:
                ++n;
                continue;
            case Found::nothing:
                break;
        }
        const int error = rename_without_replacing(copy.copy, candidate);
        if (error == 0) return Placed::kept_beside;
        // Taken meanwhile by another writer: that name is looked at again.
        if (error != EEXIST) return Placed::skipped;
    }
    return Placed::skipped;
}

// Gives a flushed copy its name. Counts in `trashed` the older files that went to the trash.
Placed place(const Pending& copy, std::string_view folder, const MoveToTrash& move_to_trash,
             std::size_t& trashed) {
    const Incoming incoming{copy.source_device, copy.source_inode, copy.size, -1, &copy.copy};
    const std::string destination = join_path(folder, copy.name);
    // A few rounds, in case another import puts a file at the destination meanwhile.
    for (int round = 0; round < 3; ++round) {
        switch (look_at(destination, incoming)) {
            case Found::the_source_itself:
            case Found::same_contents:
                return Placed::already_there;
            case Found::folder:
            case Found::unknown:
                return Placed::skipped;
            case Found::other_file:
                // Another picture of the same name is kept in the trash, never overwritten;
                // when it cannot go there, it keeps its name and the copy is kept beside it.
                if (!move_to_trash(destination)) return keep_beside(copy, folder, incoming);
                ++trashed;
                break;
            case Found::nothing:
                break;
        }
        const int error = rename_without_replacing(copy.copy, destination);
        if (error == 0) return Placed::copied;
        if (error != EEXIST) return Placed::skipped;
    }
    return Placed::skipped;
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

std::expected<ImportReport, std::string> copy_files_to_folder(const std::vector<std::string>& files,
                                                              std::string_view target_folder,
                                                              const MoveToTrash& move_to_trash) {
    if (auto full = check_full_path(target_folder); !full) return std::unexpected(full.error());
    if (auto made = make_folders(target_folder); !made) return std::unexpected(made.error());
    const std::string folder(target_folder);
    const Fd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    remove_leftovers_of_imports(folder);

    ImportReport report;
    std::optional<Mark> mark;  // made with the first copy
    std::vector<Pending> batch;
    batch.reserve(std::min(files.size(), batch_size));
    // All copies of the batch are written, then flushed at once, then given their names.
    const auto finish_batch = [&] {
        if (batch.empty()) return;
        flush(batch, folder_fd.get());
        bool placed_any = false;
        for (const Pending& copy : batch) {
            switch (place(copy, folder, move_to_trash, report.trashed)) {
                case Placed::kept_beside:
                    ++report.kept_beside;
                    [[fallthrough]];
                case Placed::copied:
                    placed_any = true;
                    ++report.copied;
                    break;
                case Placed::already_there:
                    ++report.copied;
                    ::unlink(copy.copy.c_str());
                    break;
                case Placed::skipped:
                    ::unlink(copy.copy.c_str());
                    break;
            }
        }
        batch.clear();
        // The new names are durable only once the folder itself is flushed.
        if (placed_any && folder_fd.valid()) ::fsync(folder_fd.get());
    };

    for (const std::string& file : files) {
        const auto name = file_name_of(file);
        if (!name) continue;
        if (prepare(file, *name, folder, mark, batch) == Prepared::already_there) ++report.copied;
        if (batch.size() >= batch_size) finish_batch();
    }
    finish_batch();
    if (mark) mark->remove();
    return report;
}

}  // namespace quorivane
