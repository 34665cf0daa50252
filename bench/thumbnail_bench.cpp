// quorivane-thumbnail-bench [--repetitions N] [--count N]
// Thumbnail throughput: current_thumbnail (256 px, "large") over 1,000 pictures of 1024 x
// 1024 pixels (three JPEGs to one PNG; see bench_pictures.hpp) with an empty cache, on two
// threads as the window's asset scheme makes them (never more than two at once, one libvips
// thread each), against as many `vipsthumbnail --size 256 -o DIR/%s.png` processes at once,
// each given every other file of the same 1,000 and one libvips thread
// (VIPS_CONCURRENCY=1), so both sides do the same work on two threads (target: at least 0.8
// times its rate). The pictures are written once into $TMPDIR/quorivane-thumbnail-bench and
// reused, and read once before the timed runs (warm cache); the cache ($XDG_CACHE_HOME, set
// to a folder there) and vips' output folder are emptied before each run. The two alternate;
// medians of the runs. Figures only; nothing is asserted.
#include <glib.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_pictures.hpp"
#include "desktop/thumbnails.hpp"

namespace {
using namespace quorivane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int threads = 2;

struct Run {
    double seconds = 0;
    long made = 0;
    std::string first_error;
};

Run run_ours(const std::vector<std::string>& paths) {
    std::atomic<std::size_t> next{0};
    std::atomic<long> made{0};
    std::string first_error;
    std::atomic_flag error_taken;
    const auto start = Clock::now();
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < paths.size(); i = next++) {
                    const auto made_one = current_thumbnail(paths[i], ThumbnailSize::large);
                    if (made_one)
                        ++made;
                    else if (!error_taken.test_and_set())
                        first_error = paths[i] + ": " + made_one.error();
                }
            });
        }
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), made.load(), first_error};
}

// `threads` vipsthumbnail processes started at once, process t given the files t, t +
// threads, t + 2 threads, ...; timed until the last has ended.
Run run_vipsthumbnail(const std::vector<std::string>& paths, const fs::path& out) {
    const std::string pattern = (out / "%s.png").string();
    gchar** environment = g_environ_setenv(g_get_environ(), "VIPS_CONCURRENCY", "1", TRUE);
    Run run;
    std::vector<GPid> processes;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        std::vector<const char*> argv = {"vipsthumbnail", "--size", "256", "-o", pattern.c_str()};
        for (std::size_t i = static_cast<std::size_t>(t); i < paths.size(); i += threads)
            argv.push_back(paths[i].c_str());
        argv.push_back(nullptr);
        GPid pid = 0;
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, const_cast<gchar**>(argv.data()), environment,
                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                    G_SPAWN_STDOUT_TO_DEV_NULL),
                           nullptr, nullptr, &pid, &error)) {
            if (run.first_error.empty()) run.first_error = error->message;
            g_error_free(error);
            continue;
        }
        processes.push_back(pid);
    }
    for (const GPid pid : processes) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        g_spawn_close_pid(pid);
        if (!g_spawn_check_wait_status(status, nullptr) && run.first_error.empty())
            run.first_error = "a vipsthumbnail process failed";
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_strfreev(environment);
    for (const auto& entry : fs::directory_iterator(out)) run.made += entry.is_regular_file() ? 1 : 0;
    return run;
}

void empty_folder(const fs::path& folder) {
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = bench::parse_run_options(argc, argv, {3, 1000});
    if (!options) return 2;
    const auto [repetitions, count] = *options;
    const fs::path folder = fs::temp_directory_path() / "quorivane-thumbnail-bench";
    const auto paths = bench::picture_set(folder, bench::PictureSet::thumbnails, count);
    // The thumbnail cache lives here for this process (read once, before the first thumbnail).
    const fs::path cache = folder / "cache";
    const fs::path vips_out = folder / "vipsthumbnail";
    g_setenv("XDG_CACHE_HOME", cache.c_str(), TRUE);
    bench::read_through(paths);

    std::vector<double> ours_times, vips_times;
    Run ours, vips;
    for (int r = 0; r < repetitions; ++r) {
        empty_folder(cache);
        ours = run_ours(paths);
        ours_times.push_back(ours.seconds);
        empty_folder(vips_out);
        vips = run_vipsthumbnail(paths, vips_out);
        vips_times.push_back(vips.seconds);
    }
    std::error_code error;
    fs::remove_all(cache, error);
    fs::remove_all(vips_out, error);

    const auto n = static_cast<double>(paths.size());
    const double ours_rate = n / bench::median(ours_times);
    const double vips_rate = n / bench::median(vips_times);
    std::printf("pictures:  %zu of 1024 x 1024 (JPEG and PNG), 256 px thumbnails, empty cache, "
                "%d runs each, medians\n", paths.size(), repetitions);
    std::printf("current_thumbnail: %8.0f ms   %.1f pictures/s on %d threads, %ld made\n",
                bench::median(ours_times) * 1e3, ours_rate, threads, ours.made);
    if (!ours.first_error.empty()) std::printf("  not made, the first: %s\n", ours.first_error.c_str());
    std::printf("vipsthumbnail:     %8.0f ms   %.1f pictures/s in %d processes at once "
                "(one libvips thread each), %ld made\n",
                bench::median(vips_times) * 1e3, vips_rate, threads, vips.made);
    if (!vips.first_error.empty()) std::printf("  %s\n", vips.first_error.c_str());
    const double ratio = ours_rate / vips_rate;
    std::printf("ratio:     %8.2f     current_thumbnail's rate / %d vipsthumbnail processes' "
                "(target >= 0.8: %s)\n",
                ratio, threads, ratio >= 0.8 ? "met" : "MISSED");
    // For bench/summary.mjs.
    std::printf("RESULT thumbnail_count=%zu thumbnail_ms=%.1f thumbnail_vips_ms=%.1f thumbnail_made=%ld "
                "thumbnail_vips_processes=%d\n",
                paths.size(), bench::median(ours_times) * 1e3, bench::median(vips_times) * 1e3, ours.made,
                threads);
    return vips.first_error.empty() ? 0 : 1;
}
