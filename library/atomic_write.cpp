#include "library/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "library/files.hpp"

namespace quorivane {
namespace fs = std::filesystem;

namespace {

// An open descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates a fresh file next to `target` with a name nobody else uses. O_EXCL with the usual
// 0666 mode (less the umask) so the new file gets the same rights as a plainly written one.
std::expected<std::pair<int, fs::path>, int> create_temporary_beside(const fs::path& target) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path temp = target;
        temp += ".tmp-" + std::to_string(random() % 1000000000000ULL);
        temp = temp.parent_path() / ("." + temp.filename().string());
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{fd, temp};
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const fs::path& path,
                                                       std::string_view bytes) {
    auto created = create_temporary_beside(path);
    if (!created) return std::unexpected(system_error_text(created.error()));
    const fs::path temp = created->second;
    int error = 0;
    {
        Fd file(created->first);
        if (!write_all(file.fd, bytes) || ::fsync(file.fd) != 0) error = errno;
        if (::close(file.fd) != 0 && error == 0) error = errno;
        file.fd = -1;
    }
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return std::unexpected(system_error_text(error));
    }
    // The rename is durable only once the folder itself is flushed.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
    return {};
}

}  // namespace quorivane
