/*
 * Ties a descriptor's closing to its owner and moves bytes through system calls that may transfer
 * less than asked. The loops retry after EINTR and advance by the count returned. copy_bytes tries
 * the kernel's copy first and falls back to read_at and write_all.
 */
#include "library/descriptor.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorivane {

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test, self-assignment would close the descriptor and keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

ssize_t read_at(int fd, char* buffer, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool copy_bytes(int source, int destination) {
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(source, &offset, destination, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // Once bytes were copied the result is final: falling back would start again at 0 and
        // write them a second time after those already in the destination.
        if (offset > 0) return n == 0;
        break;
    }
    constexpr std::size_t chunk_size = 256 * 1024;
    std::vector<char> buffer(chunk_size);
    for (off_t at = 0;;) {
        const ssize_t n = read_at(source, buffer.data(), chunk_size, at);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write_all(destination, {buffer.data(), static_cast<std::size_t>(n)})) return false;
        at += n;
    }
}

}  // namespace quorivane
