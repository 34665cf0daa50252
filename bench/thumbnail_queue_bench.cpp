// quorivane-thumbnail-queue-bench [--repetitions N] [--count N]
// The window's thumbnail queue (host/thumbnail_queue.hpp, two makers) while `count` (default
// 200) older cold requests wait in it, as after a scroll through a big gallery:
// - the time from asking a new burst of 10 cold pictures to its first thumbnail, against the
//   same burst asked into an empty queue (target: at most 2 times: a maker first finishes the
//   picture it is making); and, for comparison, with the older requests and the new burst
//   served as one burst in the order asked (a first-in, first-out queue, as before);
// - the time to answer a request whose thumbnail is cached (one at a time, 20 of them, the
//   median), against the same with an empty queue (target: at most 2 times).
// Pictures of 1024 x 1024 (three JPEGs to one PNG, bench_pictures.hpp) in
// $TMPDIR/quorivane-thumbnail-bench, read once before the runs; the cache ($XDG_CACHE_HOME, a
// folder there) emptied before each run but for the cached ones; a queue of its own per run.
// The kinds alternate; medians of the runs. Figures only; nothing is asserted.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_pictures.hpp"
#include "desktop/thumbnails.hpp"
#include "host/thumbnail_queue.hpp"

namespace {
using namespace quorivane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int burst_size = 10;
constexpr int warm_count = 20;

// Runs the default main context until `done` holds (the queue answers there).
void run_until(const std::function<bool()>& done) {
    const guint tick = g_timeout_add(
        1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done()) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void empty_folder(const fs::path& folder) {
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
}

// A queue with `older` cold requests waiting (asked as one burst, both makers at work), then
// whatever `measure` asks. With `one_burst`, every request joins the burst before it.
template <typename Measure>
double with_queue(const std::vector<std::string>& older, bool one_burst, Measure measure) {
    ThumbnailQueue::Options options;
    if (one_burst) options.burst_gap = std::chrono::hours(1);
    ThumbnailQueue queue(std::move(options));
    std::vector<ThumbnailQueue::Ticket> tickets;
    for (const auto& picture : older)
        tickets.push_back(queue.ask(picture, ThumbnailSize::large, [](const auto&) {}));
    if (!older.empty()) {
        // Looked up, both makers at work, the rest waiting; then the burst is over.
        const std::size_t waiting = older.size() - 2;
        run_until([&] { return queue.queued() <= waiting; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double ms = measure(queue);
    // Let go of what waits; the queue ends when the makings under way are done.
    for (const auto ticket : tickets) queue.cancel(ticket);
    return ms;
}

double first_of_burst(ThumbnailQueue& queue, const std::vector<std::string>& burst) {
    bool answered = false;
    const auto start = Clock::now();
    for (const auto& picture : burst)
        queue.ask(picture, ThumbnailSize::large, [&](const auto&) { answered = true; });
    run_until([&] { return answered; });
    return ms_since(start);
}

double warm_latency(ThumbnailQueue& queue, const std::vector<std::string>& warm) {
    std::vector<double> times;
    for (const auto& picture : warm) {
        bool answered = false;
        const auto start = Clock::now();
        queue.ask(picture, ThumbnailSize::large, [&](const auto&) { answered = true; });
        run_until([&] { return answered; });
        times.push_back(ms_since(start));
    }
    return bench::median(times);
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = bench::parse_run_options(argc, argv, {3, 200});
    if (!options) return 2;
    const auto [repetitions, count] = *options;
    const fs::path folder = fs::temp_directory_path() / "quorivane-thumbnail-bench";
    const auto paths = bench::picture_set(folder, bench::PictureSet::thumbnails,
                                          count + burst_size + warm_count);
    const fs::path cache = folder / "queue-cache";
    g_setenv("XDG_CACHE_HOME", cache.c_str(), TRUE);
    bench::read_through(paths);
    const std::vector<std::string> older(paths.begin(), paths.begin() + count);
    const std::vector<std::string> burst(paths.begin() + count,
                                         paths.begin() + count + burst_size);
    const std::vector<std::string> warm(paths.begin() + count + burst_size, paths.end());

    // The cache emptied but for the warm pictures' thumbnails.
    const auto fresh_cache = [&] {
        empty_folder(cache);
        for (const auto& picture : warm) (void)current_thumbnail(picture, ThumbnailSize::large);
    };
    const auto burst_run = [&](const std::vector<std::string>& before, bool one_burst) {
        fresh_cache();
        return with_queue(before, one_burst,
                          [&](ThumbnailQueue& queue) { return first_of_burst(queue, burst); });
    };
    const auto warm_run = [&](const std::vector<std::string>& before) {
        fresh_cache();
        return with_queue(before, false,
                          [&](ThumbnailQueue& queue) { return warm_latency(queue, warm); });
    };
    std::vector<double> burst_empty, burst_queued, burst_fifo, warm_empty, warm_queued;
    for (int r = 0; r < repetitions; ++r) {
        burst_empty.push_back(burst_run({}, false));
        burst_queued.push_back(burst_run(older, false));
        warm_empty.push_back(warm_run({}));
        warm_queued.push_back(warm_run(older));
        burst_fifo.push_back(burst_run(older, true));
    }
    std::error_code error;
    fs::remove_all(cache, error);

    const double first_empty = bench::median(burst_empty);
    const double first_queued = bench::median(burst_queued);
    const double first_fifo = bench::median(burst_fifo);
    const double warm_idle = bench::median(warm_empty);
    const double warm_busy = bench::median(warm_queued);
    const auto verdict = [](double ratio) { return ratio <= 2.0 ? "met" : "MISSED"; };
    std::printf("pictures:  1024 x 1024 (JPEG and PNG), 256 px thumbnails, 2 makers, %d older cold "
                "requests waiting, %d runs each, medians\n",
                count, repetitions);
    std::printf("new burst of %d, first thumbnail: %8.1f ms with %d waiting, %8.1f ms into an empty "
                "queue, ratio %.2f (target <= 2: %s)\n",
                burst_size, first_queued, count, first_empty, first_queued / first_empty,
                verdict(first_queued / first_empty));
    std::printf("  served in the order asked as one burst (first in, first out): %8.1f ms, "
                "ratio %.2f\n",
                first_fifo, first_fifo / first_empty);
    std::printf("cached thumbnail answered:        %8.2f ms with %d waiting, %8.2f ms with none, "
                "ratio %.2f (target <= 2: %s)\n",
                warm_busy, count, warm_idle, warm_busy / warm_idle, verdict(warm_busy / warm_idle));
    // For bench/summary.mjs.
    std::printf("RESULT thumbnail_queue_waiting=%d thumbnail_burst_first_ms=%.1f "
                "thumbnail_burst_first_empty_ms=%.1f thumbnail_burst_first_fifo_ms=%.1f "
                "thumbnail_warm_ms=%.2f thumbnail_warm_idle_ms=%.2f\n",
                count, first_queued, first_empty, first_fifo, warm_busy, warm_idle);
    return 0;
}
