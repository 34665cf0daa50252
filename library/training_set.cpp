#include "library/training_set.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "library/asset_url.hpp"
#include "library/atomic_write.hpp"
#include "library/descriptor.hpp"
#include "library/files.hpp"
#include "library/folders.hpp"
#include "library/image_info.hpp"
#include "library/layout.hpp"
#include "library/meta.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace {

// The trigger names the export folder and begins every caption: a name of one folder, on one
// line, and not only dots.
bool is_usable_trigger(std::string_view trigger) {
    if (trigger.find_first_not_of('.') == std::string_view::npos) return false;  // empty too
    return std::ranges::none_of(trigger, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7F;
    });
}

// A caption as one line: its lines with their surrounding blanks trimmed, the empty ones
// dropped, the others joined with ", " (or " " after a line that ends in ","), and no comma
// or blank at its end: generators' prompts often end in ", ", which a trainer would read as
// one more, empty, tag.
std::string one_line(std::string_view caption) {
    const std::string text = to_utf8_lossy(caption);
    constexpr std::string_view blanks = " \t";
    std::string joined;
    std::string_view rest = text;
    for (;;) {
        const auto end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        const auto first = line.find_first_not_of(blanks);
        if (first != std::string_view::npos) {
            line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
            if (!joined.empty()) joined += joined.back() == ',' ? " " : ", ";
            joined += line;
        }
        if (end == std::string_view::npos) {
            joined.erase(joined.find_last_not_of(" \t,") + 1);
            return joined;
        }
        // The LF of a CRLF then ends an empty line, which is dropped.
        rest.remove_prefix(end + 1);
    }
}

std::string caption_text(std::string_view trigger, const std::string& line) {
    std::string text(trigger);
    if (!line.empty()) {
        text += ", ";
        text += line;
    }
    return text;
}

// One picture to export: where it is and its name there.
struct Picture {
    std::string path;
    std::string name;
};

// The regular files (links followed) with a picture extension in `folder`, in the scan's
// order: by the bytes of the percent-encoded (valid UTF-8) name, as its asset URL sorts. A
// folder that is not there has none; one that cannot be read answers the error number.
std::expected<std::vector<Picture>, int> pictures_in(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) return std::vector<Picture>{};
        return std::unexpected(errno);
    }
    std::vector<std::pair<std::string, std::string>> listed;  // sort key, name
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (!has_picture_extension(name)) continue;
        std::string key;
        append_percent_encoded(key, to_utf8_lossy(name));
        listed.emplace_back(std::move(key), name);
    }
    ::closedir(dir);
    if (error != 0) return std::unexpected(error);
    std::ranges::sort(listed);

    std::vector<Picture> pictures;
    pictures.reserve(listed.size());
    for (auto& [key, name] : listed) {
        std::string path = join_path(folder, name);
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            pictures.push_back({std::move(path), std::move(name)});
    }
    return pictures;
}

// The export folder may be missing or an empty folder; anything else refuses the export.
std::expected<void, std::string> check_export_folder(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // A missing target folder (or a file in its place) is for make_folders to report.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return std::unexpected(system_error_text(errno));
    }
    if (!S_ISDIR(info.st_mode)) return std::unexpected(system_error_text(EEXIST));
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::unexpected(system_error_text(errno));
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    if (!empty) return std::unexpected(std::string(export_folder_not_empty_error));
    return {};
}

int lock(int fd, int operation) {
    int result;
    do result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Whether the open folder `fd` is still the folder named `name` in the folder `parent`.
bool still_named(int fd, int parent, const std::string& name) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 &&
           ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Removes the open folder `fd`, named `name` in `parent`, with the files in it. Sub-folders
// (which an export never makes) are left, and the folder with them.
void remove_folder(int fd, int parent, const std::string& name) {
    std::vector<std::string> entries;
    if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view entry_name = entry->d_name;
            if (entry_name != "." && entry_name != "..") entries.emplace_back(entry_name);
        }
        ::closedir(dir);
    }
    for (const std::string& entry : entries) ::unlinkat(fd, entry.c_str(), 0);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Each export is written into a hidden folder ".training-set-" and six letters or digits in
// the target folder, locked (flock) by the export until it has its final name or is removed.
// The system drops the lock when the export dies, so one that can be locked is a leftover.
constexpr std::string_view staging_prefix = ".training-set-";

// Removes the hidden folders of killed exports from the target folder `parent`.
void remove_leftovers_of_exports(int parent) {
    std::vector<std::string> candidates;
    if (DIR* dir = ::fdopendir(::dup(parent))) {
        while (const dirent* entry = ::readdir(dir))
            if (is_random_name(entry->d_name, staging_prefix))
                candidates.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    for (const std::string& name : candidates) {
        const Fd folder(
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Held until the folder is gone, so that no export takes it meanwhile.
        if (folder.valid() && lock(folder.get(), LOCK_EX | LOCK_NB) == 0 &&
            still_named(folder.get(), parent, name))
            remove_folder(folder.get(), parent, name);
    }
}

// The running export's hidden folder, locked while it lives.
class Staging {
public:
    // Makes and locks a new one in the folder `parent`. Answers the error number on failure.
    static std::expected<Staging, int> create(int parent) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = random_name(staging_prefix);
            // 0777 less the umask: the mode the export folder keeps.
            if (::mkdirat(parent, name.c_str(), 0777) != 0) {
                if (errno == EEXIST) continue;
                return std::unexpected(errno);
            }
            Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // A cleaner may have taken it for a leftover before it was locked: another name.
            if (!fd.valid()) {
                if (errno == ENOENT) continue;
                return std::unexpected(errno);
            }
            // Where the file system has no locks it stays unlocked; no cleaner can lock it
            // there either.
            lock(fd.get(), LOCK_EX);
            if (still_named(fd.get(), parent, name)) return Staging(std::move(fd), parent, name);
        }
        return std::unexpected(EEXIST);
    }

    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }
    // Removes it with everything in it; the lock goes with it.
    void remove() {
        remove_folder(fd_.get(), parent_, name_);
        fd_ = Fd();
    }

private:
    Staging(Fd fd, int parent, std::string name)
        : fd_(std::move(fd)), parent_(parent), name_(std::move(name)) {}
    Fd fd_;
    int parent_;
    std::string name_;
};

// Puts the picture at `source` into the folder `folder` as `name`: a hard link where the file
// system allows one, else a whole copy with the picture's permission bits. False when the
// picture is gone or no regular file any more; the error number when it cannot be put in.
std::expected<bool, int> put_picture(const std::string& source, int folder,
                                     const std::string& name) {
    // Follows a link as the scan does: the file it points to is exported.
    if (::linkat(AT_FDCWD, source.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        struct stat linked {};
        if (::fstatat(folder, name.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(errno);
        if (S_ISREG(linked.st_mode)) return true;
        ::unlinkat(folder, name.c_str(), 0);  // something else was put in its place meanwhile
        return false;
    }
    if (errno == ENOENT) return false;
    // Another file system, one without links, or the picture's link limit: a copy.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP)
        return std::unexpected(errno);
    const Fd picture(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!picture.valid()) {
        if (errno == ENOENT) return false;
        return std::unexpected(errno);
    }
    struct stat info {};
    if (::fstat(picture.get(), &info) != 0) return std::unexpected(errno);
    if (!S_ISREG(info.st_mode)) return false;
    const Fd copy(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.valid() || ::fchmod(copy.get(), info.st_mode & 0777) != 0 ||
        !copy_bytes(picture.get(), copy.get()))
        return std::unexpected(errno);
    return true;
}

// Writes a new file `name` in the folder `folder` (0666 less the umask). Answers 0 or the
// error number.
int write_new_file(int folder, const std::string& name, std::string_view bytes) {
    const Fd file(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid() || !write_all(file.get(), bytes)) return errno;
    return 0;
}

// Puts everything written into the folder on disk. One flush of the file system costs far
// less than one per file; where it fails, each file and the folder are flushed on their own.
// The folder was opened before the first write, so its flush reports every write error since.
int flush(int folder, const std::vector<std::string>& names) {
    if (::syncfs(folder) == 0) return 0;
    for (const std::string& name : names) {
        const Fd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file.valid() || ::fsync(file.get()) != 0) return errno;
    }
    return ::fsync(folder) == 0 ? 0 : errno;
}

// Gives out stems: a stem taken already gets the first free " (2)", " (3)", ...
class Stems {
public:
    // The stem a picture of this stem would get; taken only by take().
    std::string first_free(const std::string& stem) {
        if (!taken_.contains(stem)) return stem;
        // Every number below the one tried last for this stem is taken.
        int& next = next_.try_emplace(stem, 2).first->second;
        for (;; ++next) {
            std::string numbered = stem + " (" + std::to_string(next) + ")";
            if (!taken_.contains(numbered)) return numbered;
        }
    }
    void take(std::string stem) { taken_.insert(std::move(stem)); }

private:
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, int> next_;
};

// Fills the hidden folder with every picture and its caption. Answers how many pictures went
// in (those gone meanwhile are left out), or the error number.
std::expected<std::size_t, int> fill(const Staging& staging, const std::vector<Picture>& pictures,
                                     const TrainingSetRequest& request,
                                     const std::string& short_prompt,
                                     const ExportProgress& progress,
                                     std::vector<std::string>& written) {
    const std::string short_caption = one_line(short_prompt);
    std::size_t done = 0;
    std::size_t total = pictures.size();
    Stems stems;
    for (const Picture& picture : pictures) {
        const std::string_view extension = file_extension(picture.name);
        const std::string stem =
            stems.first_free(picture.name.substr(0, picture.name.size() - extension.size() - 1));
        const std::string name = stem + "." + std::string(extension);
        const auto put = put_picture(picture.path, staging.fd(), name);
        if (!put) return std::unexpected(put.error());
        if (!*put) {
            // Gone since it was listed: the export is one picture shorter.
            --total;
            if (done == total && done > 0 && progress) progress(done, total);
            continue;
        }
        stems.take(stem);
        written.push_back(name);

        std::string caption = short_caption;
        if (request.caption_source == CaptionSource::picture) {
            const auto info = read_image_info(picture.path);
            if (info && info->prompt) {
                std::string own = one_line(*info->prompt);
                if (!own.empty()) caption = std::move(own);
            }
        }
        const std::string caption_name = stem + ".txt";
        if (const int error =
                write_new_file(staging.fd(), caption_name, caption_text(request.trigger, caption));
            error != 0)
            return std::unexpected(error);
        written.push_back(caption_name);
        ++done;
        if (progress) progress(done, total);
    }
    return done;
}

}  // namespace

std::expected<TrainingSetExport, std::string> export_training_set(std::string_view root_folder,
                                                                  const TrainingSetRequest& request,
                                                                  const ExportProgress& progress) {
    const std::string target(request.target_folder);
    if (auto full = check_full_path(target); !full) return std::unexpected(full.error());
    if (!is_usable_trigger(request.trigger))
        return std::unexpected(std::string(trigger_not_usable_error));
    if (request.repeats < min_repeats || request.repeats > max_repeats)
        return std::unexpected(std::string(repeats_out_of_range_error));
    if (auto checked = check_folder_name(request.name); !checked)
        return std::unexpected(checked.error());

    const Category& category = request.category == characters.key ? characters : locations;
    const std::string item_folder =
        join_path(join_path(root_folder, category.folder), request.name);
    struct stat item {};
    if (::stat(item_folder.c_str(), &item) != 0) return std::unexpected(system_error_text(errno));
    if (!S_ISDIR(item.st_mode)) return std::unexpected(system_error_text(ENOTDIR));
    std::vector<Picture> pictures;
    for (const std::string_view folder : {foundation_folder, angles_folder}) {
        auto found = pictures_in(join_path(item_folder, folder));
        if (!found) return std::unexpected(system_error_text(found.error()));
        std::ranges::move(*found, std::back_inserter(pictures));
    }
    if (pictures.empty()) return std::unexpected(std::string(nothing_to_export_error));

    const std::string export_name = std::to_string(request.repeats) + "_" + request.trigger;
    const std::string export_folder = join_path(target, export_name);
    if (auto usable = check_export_folder(export_folder); !usable)
        return std::unexpected(usable.error());

    // Nothing was written before this point.
    if (auto made = make_folders(target); !made) return std::unexpected(made.error());
    const Fd parent(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return std::unexpected(system_error_text(errno));
    remove_leftovers_of_exports(parent.get());
    auto staging = Staging::create(parent.get());
    if (!staging) return std::unexpected(system_error_text(staging.error()));

    const auto meta = load_meta(item_folder);
    std::vector<std::string> written;
    const auto filled =
        fill(*staging, pictures, request, meta ? meta->short_prompt : "", progress, written);
    int error = filled ? flush(staging->fd(), written) : filled.error();
    if (error == 0 && *filled == 0) {
        staging->remove();
        return std::unexpected(std::string(nothing_to_export_error));
    }
    // Renamed while still locked, so that no cleaner takes it for a leftover meanwhile. A
    // folder is renamed only over an empty folder.
    if (error == 0 &&
        ::renameat(parent.get(), staging->name().c_str(), parent.get(), export_name.c_str()) != 0)
        error = errno;
    if (error != 0) {
        staging->remove();
        if (error == ENOTEMPTY || error == EEXIST)
            return std::unexpected(std::string(export_folder_not_empty_error));
        return std::unexpected(system_error_text(error));
    }
    // The new name is durable only once the target folder itself is flushed.
    ::fsync(parent.get());
    return TrainingSetExport{*filled, export_folder};
}

std::expected<TrainingSetExport, std::string> export_training_set(const TrainingSetRequest& request,
                                                                  const ExportProgress& progress) {
    const auto root_folder = library_root_folder();
    if (!root_folder) return std::unexpected(root_folder.error());
    return export_training_set(*root_folder, request, progress);
}

std::string training_caption(std::string_view trigger, std::string_view caption) {
    return caption_text(trigger, one_line(caption));
}

}  // namespace quorivane
