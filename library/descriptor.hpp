#pragma once
// An open file descriptor that closes itself, and the read, write and copy loops every writer
// of the library and the shell uses: they go on after a signal interrupted them and stop only
// at the end of the file or on a real error.
#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <utility>

namespace quorivane {

// Owns one descriptor (or none: -1) and closes it when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Writes all of `bytes`; false with errno set on an error.
bool write_all(int fd, std::string_view bytes);

// Reads up to `size` bytes at `offset`: fewer only at the end of the file, -1 (errno set) on
// an error.
ssize_t read_at(int fd, char* buffer, std::size_t size, off_t offset);

// Copies the whole of the file `source` (from its start) into the empty file `destination`.
// The kernel copies inside the file system where it can (sharing the blocks where the file
// system allows); where it cannot, or where it copies nothing (an empty file, or one of the
// system's files whose size is not what they hold), plain reads and writes do it. False with
// errno set on an error.
bool copy_bytes(int source, int destination);

}  // namespace quorivane
