// quorivane-import-bench [--repetitions N] [--large N] [--small N] [--small-kib N]
// Times copy_files_to_folder, run through the command table exactly as the window's worker
// runs it (argument decoding included), on 200 files of 2 MB and on 2,000 small files,
// against `cp` of the same files into a fresh folder on the same file system followed by
// `sync -f` (the import puts its copies on disk before they take their names, so the
// reference does too; target: within 1.5 times `cp` + `sync -f`). Warm cache: the sources
// are written, then read once, before any run; every run writes into a new folder, and
// pending writes are flushed (untimed) before each run. The two alternate; medians are
// printed. Figures only; nothing is asserted.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge/dispatch.hpp"
#include "host/command_table.hpp"

namespace {
using namespace quorivane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `count` files of `size` bytes of random contents in `folder`; answers their paths.
std::vector<std::string> write_sources(const fs::path& folder, int count, std::size_t size) {
    fs::create_directories(folder);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> words((size + 7) / 8);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        for (auto& word : words) word = random();
        char name[32];
        std::snprintf(name, sizeof name, "picture %04d.png", i);
        paths.push_back((folder / name).string());
        std::ofstream(paths.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
    }
    return paths;
}

// Reads every source once, so that all runs find them in the page cache.
void warm(const std::vector<std::string>& paths) {
    std::vector<char> buffer(1 << 20);
    for (const auto& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

double time_ms(const auto& body) {
    ::sync();  // nobody's pending writes count against the next run
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

struct Figures {
    double import_ms, cp_sync_ms;
};

Figures measure(const std::string& label, const fs::path& work, const fs::path& sources,
                const std::vector<std::string>& files, std::size_t bytes, int repetitions) {
    const Command* command = find_command(command_table(), "copy_files_to_folder");
    std::vector<double> imports, synced;
    for (int r = 0; r < repetitions; ++r) {
        const fs::path target = work / ("import-" + std::to_string(r));
        const std::string args =
            nlohmann::json{{"files", files}, {"targetFolder", target.string()}}.dump();
        Reply reply{false, {}};
        imports.push_back(time_ms([&] { reply = run_call(*command, args, HostServices{}); }));
        if (!reply.ok || reply.text != std::to_string(files.size())) {
            std::fprintf(stderr, "copy_files_to_folder answered %s %s\n", reply.ok ? "ok" : "error",
                         reply.text.c_str());
            std::exit(1);
        }

        const fs::path copy = work / ("cp-sync-" + std::to_string(r));
        fs::create_directories(copy);
        const std::string shell = "cp -- " + quoted(sources) + "/* " + quoted(copy) +
                                  "/ && sync -f " + quoted(copy);
        synced.push_back(time_ms([&] {
            if (std::system(shell.c_str()) != 0) {
                std::fprintf(stderr, "failed: %s\n", shell.c_str());
                std::exit(1);
            }
        }));
        fs::remove_all(copy);
        fs::remove_all(target);
    }
    const Figures figures{median(imports), median(synced)};
    const double megabytes = static_cast<double>(bytes) / 1e6;
    const auto rate = [&](double ms) { return megabytes / (ms / 1e3); };
    const auto per_second = [&](double ms) {
        return static_cast<double>(files.size()) / (ms / 1e3);
    };
    std::printf("%s: %zu files, %.1f MB, medians of %d\n", label.c_str(), files.size(), megabytes,
                repetitions);
    std::printf("  copy_files_to_folder %9.1f ms  %7.1f MB/s  %7.0f files/s\n", figures.import_ms,
                rate(figures.import_ms), per_second(figures.import_ms));
    std::printf("  cp + sync -f         %9.1f ms  %7.1f MB/s  %7.0f files/s\n", figures.cp_sync_ms,
                rate(figures.cp_sync_ms), per_second(figures.cp_sync_ms));
    const double ratio = figures.import_ms / figures.cp_sync_ms;
    std::printf("  import / (cp + sync -f) %.2f (target <= 1.5: %s)\n\n", ratio,
                ratio <= 1.5 ? "met" : "MISSED");
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 5, large = 200, small = 2000, small_kib = 16;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        int* value = arg == "--repetitions" ? &repetitions
                     : arg == "--large"     ? &large
                     : arg == "--small"     ? &small
                     : arg == "--small-kib" ? &small_kib
                                            : nullptr;
        if (value == nullptr || i + 1 == argc) {
            std::fprintf(stderr,
                         "usage: quorivane-import-bench [--repetitions N] [--large N] [--small N] "
                         "[--small-kib N]\n");
            return 2;
        }
        *value = std::max(1, std::atoi(argv[++i]));
    }

    const fs::path work =
        fs::temp_directory_path() / ("quorivane-import-bench-" + std::to_string(::getpid()));
    const std::size_t large_size = 2'000'000,
                      small_size = static_cast<std::size_t>(small_kib) * 1024;
    std::printf("Import benchmark in %s (warm cache, same file system)\n\n", work.c_str());
    const auto large_files = write_sources(work / "large", large, large_size);
    const auto small_files = write_sources(work / "small", small, small_size);
    warm(large_files);
    warm(small_files);

    const Figures big = measure(std::to_string(large) + " files of 2 MB", work, work / "large",
                                large_files, large_size * large_files.size(), repetitions);
    const Figures many =
        measure(std::to_string(small) + " files of " + std::to_string(small_kib) + " KiB", work,
                work / "small", small_files, small_size * small_files.size(), repetitions);
    fs::remove_all(work);

    std::printf(
        "RESULT import_large_files=%d import_large_ms=%.1f import_large_cp_sync_ms=%.1f "
        "import_small_files=%d import_small_kib=%d import_small_ms=%.1f "
        "import_small_cp_sync_ms=%.1f\n",
        large, big.import_ms, big.cp_sync_ms, small, small_kib, many.import_ms, many.cp_sync_ms);
    return 0;
}
