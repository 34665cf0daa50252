// quorivane-training-set-bench [--repetitions N] [--count N]
// Times export_training_set of a character with N pictures (1,000 by default) in its
// Foundation and Angles folders, captions from each picture's prompt, against `cp -r` of the
// same two folders: into a folder on the library's file system (the export hard-links the
// pictures, cp copies them), and, where /dev/shm is another file system, into /dev/shm (both
// copy). The pictures (bench_pictures.hpp) are PNGs and JPEGs of 1.2 to 2 MB with generation
// data, links to nine distinct files, written once into $TMPDIR/quorivane-training-set-bench
// and reused, and read once before the timed runs (warm cache; cp copies every name). Each
// run writes into a new folder, removed afterwards; pending writes are flushed, untimed,
// before each run. The four alternate; medians are printed. Figures only; nothing is asserted.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_pictures.hpp"
#include "library/layout.hpp"
#include "library/meta.hpp"
#include "library/training_set.hpp"

extern char** environ;

namespace {
using namespace quorivane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "training set bench: %s\n", what.c_str());
    std::exit(1);
}

// The character "Vicki" under `root`, its pictures dealt out over Foundation and Angles as
// hard links to the picture set. Answers their paths.
std::vector<std::string> write_library(const fs::path& root, const std::vector<std::string>& set) {
    const fs::path item = root / characters.folder / "Vicki";
    std::vector<std::string> paths;
    fs::remove_all(root);
    fs::create_directories(item);
    std::ofstream(item / meta_file_name, std::ios::binary)
        << meta_text({"Vicki", "vicki, red hair, green coat", {}, {}});
    for (std::size_t i = 0; i < set.size(); ++i) {
        const fs::path gallery = item / (i % 2 == 0 ? foundation_folder : angles_folder);
        const fs::path target = gallery / fs::path(set[i]).filename();
        fs::create_directories(gallery);
        std::error_code error;
        fs::create_hard_link(set[i], target, error);
        if (error) fail("cannot link " + target.string() + ": " + error.message());
        paths.push_back(target.string());
    }
    return paths;
}

double time_ms(const auto& body) {
    ::sync();  // nobody's pending writes count against the next run
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `cp -r FOUNDATION ANGLES TARGET`, waited for.
void copy_folders(const fs::path& item, const fs::path& target) {
    fs::create_directories(target);
    const std::string foundation = (item / foundation_folder).string();
    const std::string angles = (item / angles_folder).string();
    const std::string into = target.string();
    char* const arguments[] = {const_cast<char*>("cp"),
                               const_cast<char*>("-r"),
                               const_cast<char*>(foundation.c_str()),
                               const_cast<char*>(angles.c_str()),
                               const_cast<char*>(into.c_str()),
                               nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/bin/cp", nullptr, nullptr, arguments, environ) != 0)
        fail("cannot start /bin/cp");
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("cp -r failed");
}

void export_into(const fs::path& root, const fs::path& target, std::size_t count) {
    const auto exported =
        export_training_set(root.string(), {.category = std::string(characters.key),
                                            .name = "Vicki",
                                            .target_folder = target.string(),
                                            .trigger = "vicki",
                                            .repeats = 10,
                                            .caption_source = CaptionSource::picture});
    if (!exported) fail("the export failed: " + exported.error());
    if (exported->pictures != count) fail("the export missed pictures");
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = bench::parse_run_options(argc, argv, {.repetitions = 3, .count = 1000});
    if (!options) return 2;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base =
        fs::path(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") / "quorivane-training-set-bench";
    const auto set =
        bench::picture_set(base / "pictures", bench::PictureSet::generation_data, options->count);
    const fs::path root = base / "library";
    const auto paths = write_library(root, set);
    bench::read_through(paths);
    std::uintmax_t bytes = 0;
    for (const auto& path : paths) bytes += fs::file_size(path);

    struct stat disk {
    }, shm{};
    const bool other_shm = ::stat(base.c_str(), &disk) == 0 && ::stat("/dev/shm", &shm) == 0 &&
                           shm.st_dev != disk.st_dev && ::access("/dev/shm", W_OK) == 0;
    const fs::path shm_base =
        fs::path("/dev/shm") / ("quorivane-training-set-bench-" + std::to_string(::getpid()));
    const fs::path item = root / characters.folder / "Vicki";
    std::printf("%zu pictures, %.0f MB, captions from each picture's prompt; %s\n", paths.size(),
                static_cast<double>(bytes) / 1e6,
                other_shm ? "/dev/shm is another file system"
                          : "/dev/shm is no other file system: its runs are left out");
    std::fflush(stdout);

    std::vector<double> exported, copied, shm_exported, shm_copied;
    for (int run = 0; run < options->repetitions; ++run) {
        const fs::path out = base / ("run-" + std::to_string(run));
        exported.push_back(time_ms([&] { export_into(root, out / "export", paths.size()); }));
        copied.push_back(time_ms([&] { copy_folders(item, out / "cp"); }));
        fs::remove_all(out);
        if (other_shm) {
            shm_exported.push_back(
                time_ms([&] { export_into(root, shm_base / "export", paths.size()); }));
            fs::remove_all(shm_base);
            shm_copied.push_back(time_ms([&] { copy_folders(item, shm_base / "cp"); }));
            fs::remove_all(shm_base);
        }
        std::printf("run %d: export %.0f ms, cp -r %.0f ms", run + 1, exported.back(),
                    copied.back());
        if (other_shm)
            std::printf("; into /dev/shm: export %.0f ms, cp -r %.0f ms", shm_exported.back(),
                        shm_copied.back());
        std::printf("\n");
        std::fflush(stdout);
    }

    const double export_ms = bench::median(exported), cp_ms = bench::median(copied);
    std::printf("\nmedians of %d runs, %zu pictures:\n", options->repetitions, paths.size());
    std::printf("  same file system: export (hard links) %8.0f ms   cp -r %8.0f ms   ratio %.3f\n",
                export_ms, cp_ms, export_ms / cp_ms);
    std::string shm_results;
    if (other_shm) {
        const double shm_export_ms = bench::median(shm_exported);
        const double shm_cp_ms = bench::median(shm_copied);
        std::printf(
            "  into /dev/shm:    export (copies)    %8.0f ms   cp -r %8.0f ms   ratio %.3f\n",
            shm_export_ms, shm_cp_ms, shm_export_ms / shm_cp_ms);
        char text[96];
        std::snprintf(text, sizeof text, " export_shm_ms=%.1f export_shm_cp_ms=%.1f", shm_export_ms,
                      shm_cp_ms);
        shm_results = text;
    }
    std::printf("RESULT export_count=%zu export_mb=%.0f export_ms=%.1f export_cp_ms=%.1f%s\n",
                paths.size(), static_cast<double>(bytes) / 1e6, export_ms, cp_ms,
                shm_results.c_str());
    return 0;
}
