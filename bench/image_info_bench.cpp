// quorivane-image-info-bench [--repetitions N] [--count N]
// Times read_image_info over 10,000 pictures with generation data (A1111, ComfyUI, NovelAI
// and InvokeAI PNGs, JPEGs with an EXIF UserComment; see bench_pictures.hpp), one after the
// other on one thread, against Python Pillow's `Image.open(path).info` over the same files,
// timed inside Python so that the interpreter's start is not counted (target: at least 5
// times as fast). The pictures are written once into $TMPDIR/quorivane-image-info-bench and
// reused; both read them once before the timed runs (warm cache). Medians of the runs.
// Figures only; nothing is asserted.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_pictures.hpp"
#include "library/image_info.hpp"

namespace {
using namespace quorivane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Pillow's reading of the same files: a run untimed, then `repetitions` timed runs; prints the
// median, the number of info entries one run found, then per kind of picture (the name after
// its number) the microseconds a picture took in the median run.
constexpr const char* pillow_loop = R"(
import sys, time
from PIL import Image
with open(sys.argv[1], encoding='utf-8') as listing:
    paths = listing.read().split('\n')
def once():
    entries = 0
    for path in paths:
        with Image.open(path) as image:
            entries += len(image.info)
    return entries
def by_kind():
    kinds = {}
    for path in paths:
        start = time.perf_counter()
        with Image.open(path) as image:
            image.info
        kind = path.rsplit('/', 1)[-1].split('-', 1)[-1]
        spent, count = kinds.get(kind, (0.0, 0))
        kinds[kind] = (spent + time.perf_counter() - start, count + 1)
    return kinds
once()
times = []
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    entries = once()
    times.append(time.perf_counter() - start)
times.sort()
print(f'pillow_ms={times[len(times) // 2] * 1e3:.1f} entries={entries}')
for kind, (spent, count) in sorted(by_kind().items()):
    print(f'{kind} {spent / count * 1e6:.1f}')
)";

struct PillowRun {
    double ms = -1;
    long entries = 0;
    std::map<std::string, double> kind_us;  // microseconds a picture, per kind
    std::string problem;
};

PillowRun run_pillow(const fs::path& listing, int repetitions) {
    const std::string count = std::to_string(repetitions);
    const char* argv[] = {"/usr/bin/python3", "-c", pillow_loop, listing.c_str(), count.c_str(),
                          nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    PillowRun run;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                      nullptr, &out, &err, &status, &error)) {
        run.problem = error->message;
        g_error_free(error);
        return run;
    }
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    if (std::sscanf(line.c_str(), "pillow_ms=%lf entries=%ld", &run.ms, &run.entries) != 2) {
        run.ms = -1;
        run.problem = std::string("/usr/bin/python3 with Pillow failed: ") + err;
    }
    std::string kind;
    double us = 0;
    while (lines >> kind >> us) run.kind_us[kind] = us;
    g_free(out);
    g_free(err);
    return run;
}

// One pass of read_image_info over every path.
struct Pass {
    double seconds = 0;
    long read = 0;
    long texts = 0;
    std::map<std::string, long> generators;
    std::map<std::string, std::pair<double, long>> kinds;  // seconds and pictures, per kind
    std::string first_error;
};

// The kind of a picture of the set: its name after the number.
std::string kind_of(const std::string& path) {
    const std::string name = fs::path(path).filename();
    return name.substr(name.find('-') + 1);
}

Pass read_all(const std::vector<std::string>& paths) {
    Pass pass;
    const auto start = Clock::now();
    for (const auto& path : paths) {
        const auto one = Clock::now();
        const auto info = read_image_info(path);
        auto& [spent, pictures] = pass.kinds[kind_of(path)];
        spent += std::chrono::duration<double>(Clock::now() - one).count();
        ++pictures;
        if (!info) {
            if (pass.first_error.empty()) pass.first_error = path + ": " + info.error();
            continue;
        }
        ++pass.read;
        pass.texts += static_cast<long>(info->chunks.size());
        ++pass.generators[info->generator.value_or("none")];
    }
    pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = bench::parse_run_options(argc, argv, {5, 10000});
    if (!options) return 2;
    const auto [repetitions, count] = *options;
    const fs::path folder = fs::temp_directory_path() / "quorivane-image-info-bench";
    const auto paths = bench::picture_set(folder, bench::PictureSet::generation_data, count);
    const fs::path listing = folder / "listing.txt";
    {
        std::ofstream out(listing, std::ios::binary);
        for (std::size_t i = 0; i < paths.size(); ++i) out << (i ? "\n" : "") << paths[i];
    }
    bench::read_through(paths);

    Pass pass = read_all(paths);  // untimed: the first run after writing
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        pass = read_all(paths);
        times.push_back(pass.seconds * 1e3);
    }
    const double ours = bench::median(times);
    const PillowRun pillow = run_pillow(listing, repetitions);

    std::printf("pictures:  %zu (PNG and JPEG with generation data; %d runs each, warm cache, medians)\n",
                paths.size(), repetitions);
    std::printf("read_image_info: %8.1f ms   %.0f pictures/s, %ld read, %ld texts, generators:",
                ours, static_cast<double>(paths.size()) / (ours / 1e3), pass.read, pass.texts);
    for (const auto& [name, n] : pass.generators) std::printf(" %s %ld", name.c_str(), n);
    std::printf("\n");
    if (!pass.first_error.empty())
        std::printf("  %zu not read, the first: %s\n", paths.size() - static_cast<std::size_t>(pass.read),
                    pass.first_error.c_str());
    if (pillow.ms < 0) {
        std::printf("Pillow:    not measured: %s\n", pillow.problem.c_str());
        std::printf("RESULT image_info_count=%zu image_info_ms=%.1f\n", paths.size(), ours);
        return 1;
    }
    std::printf("Pillow:    %8.1f ms   %.0f pictures/s, Image.open(path).info, %ld entries\n",
                pillow.ms, static_cast<double>(paths.size()) / (pillow.ms / 1e3), pillow.entries);
    std::printf("ratio:     %8.2f     Pillow / read_image_info (target >= 5)\n", pillow.ms / ours);
    std::printf("per kind, microseconds a picture (last run):  read_image_info   Pillow\n");
    for (const auto& [kind, figures] : pass.kinds) {
        const auto found = pillow.kind_us.find(kind);
        std::printf("  %-22s %8.1f %8.1f\n", kind.c_str(), figures.first / figures.second * 1e6,
                    found == pillow.kind_us.end() ? 0.0 : found->second);
    }
    // For bench/summary.mjs.
    std::printf("RESULT image_info_count=%zu image_info_ms=%.1f image_info_pillow_ms=%.1f "
                "image_info_read=%ld\n",
                paths.size(), ours, pillow.ms, pass.read);
    return 0;
}
