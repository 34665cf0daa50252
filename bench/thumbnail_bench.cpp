// quorivane-thumbnail-bench [--repetitions N] [--count N]
// Thumbnail throughput: current_thumbnail (256 px, "large") over 1,000 pictures of 1024 x
// 1024 pixels (three JPEGs to one PNG; see bench_pictures.hpp) with an empty cache, on two
// threads as the window's asset scheme makes them (never more than two at once), against
// one `vipsthumbnail --size 256 -o DIR/%s.png` process given the same 1,000 files (target:
// at least 0.8 times its rate). vipsthumbnail is one process working through the files one
// after the other, with libvips' own worker threads inside each picture. The pictures are
// written once into $TMPDIR/quorivane-thumbnail-bench and reused, and read once before the
// timed runs (warm cache); the cache ($XDG_CACHE_HOME, set to a folder there) and vips'
// output folder are emptied before each run. The two alternate; medians of the runs.
// Figures only; nothing is asserted.
#include <glib.h>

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

Run run_vipsthumbnail(const std::vector<std::string>& paths, const fs::path& out) {
    const std::string pattern = (out / "%s.png").string();
    std::vector<const char*> argv = {"vipsthumbnail", "--size", "256", "-o", pattern.c_str()};
    for (const auto& path : paths) argv.push_back(path.c_str());
    argv.push_back(nullptr);
    gint status = 0;
    GError* error = nullptr;
    gchar* err = nullptr;
    Run run;
    const auto start = Clock::now();
    const bool started = g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                      nullptr, nullptr, &err, &status, &error);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!started) {
        run.first_error = error->message;
        g_error_free(error);
        return run;
    }
    if (!g_spawn_check_wait_status(status, nullptr)) run.first_error = std::string("failed: ") + err;
    g_free(err);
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
    std::printf("vipsthumbnail:     %8.0f ms   %.1f pictures/s in one process, %ld made\n",
                bench::median(vips_times) * 1e3, vips_rate, vips.made);
    if (!vips.first_error.empty()) std::printf("  %s\n", vips.first_error.c_str());
    std::printf("ratio:     %8.2f     current_thumbnail's rate / vipsthumbnail's (target >= 0.8)\n",
                ours_rate / vips_rate);
    // For bench/summary.mjs.
    std::printf("RESULT thumbnail_count=%zu thumbnail_ms=%.1f thumbnail_vips_ms=%.1f thumbnail_made=%ld\n",
                paths.size(), bench::median(ours_times) * 1e3, bench::median(vips_times) * 1e3, ours.made);
    return vips.first_error.empty() ? 0 : 1;
}
