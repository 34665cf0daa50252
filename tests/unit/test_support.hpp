#pragma once
// Shared helpers for the unit tests: real temporary folders and a scoped environment.
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "library/files.hpp"

namespace quorivane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qcd-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A home folder of its own for the settings store.
struct FreshHome {
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
    std::filesystem::path settings_file() const {
        return dir.path() / ".config" / "QuorivaneCharacterDashboard" / "config.json";
    }
};

// A full disk, simulated with a file-size limit, which holds for root too: writes past the
// limit fail with EFBIG ("File too large (os error 27)").
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int);
};

// Writes a whole file, making the folders above it first.
inline void write(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string contents(const std::filesystem::path& path) {
    return read_file(path).value_or("<missing>");
}

// A small valid PNG (3 x 2 pixels) carrying one tEXt chunk `key` with `text` (Latin-1) before
// its image data, as A1111 writes its "parameters".
inline std::string png_with_text(std::string_view key, std::string_view text) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto chunk = [&](std::string_view type, std::string_view data) {
        const std::string body = std::string(type) + std::string(data);
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                               static_cast<uInt>(body.size()));
        return be32(static_cast<std::uint32_t>(data.size())) + body +
               be32(static_cast<std::uint32_t>(crc));
    };
    const std::string pixels(2 * (1 + 3 * 3), '\0');
    uLongf size = compressBound(static_cast<uLong>(pixels.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(pixels.data()), static_cast<uLong>(pixels.size()));
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(3) + be32(2) + std::string("\x08\x02\0\0\0", 5)) +
           chunk("tEXt", std::string(key) + '\0' + std::string(text)) + chunk("IDAT", packed) +
           chunk("IEND", "");
}

}  // namespace quorivane::testing
