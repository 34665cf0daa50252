// quorivane-image-info-bench [--repetitions N] [--count N]
// Times read_image_info over 10,000 pictures with generation data (A1111, ComfyUI, NovelAI,
// InvokeAI, SwarmUI and Fooocus PNGs, JPEGs with an EXIF UserComment; see bench_pictures.hpp), one after the
// other on one thread, against Python Pillow's `Image.open(path).info` over the same files in
// the same order on one thread, timed inside Python so that the interpreter's start is not
// counted. Targets: at least 4 times as fast over the whole set, and at least twice on each
// generator's files (a row each; a missed target is printed as missed). The pictures are
// written once into $TMPDIR/quorivane-image-info-bench and reused; both read them once before
// the timed runs (warm cache). Medians of the runs, for the whole set and for each
// generator's files alike. Pillow's `info` holds only the texts before the image data: of a
// PNG whose text follows it (a1111-ztxt-after), Pillow reads less than we do. Figures only;
// nothing is asserted.
#include <glib.h>

#include <chrono>
#include <cmath>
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
// its number) the median over the runs of the milliseconds its pictures took.
constexpr const char* pillow_loop = R"(
import sys, time
from PIL import Image
with open(sys.argv[1], encoding='utf-8') as listing:
    paths = listing.read().split('\n')
kinds = [path.rsplit('/', 1)[-1].split('-', 1)[-1] for path in paths]
def once(spent):
    entries = 0
    clock = time.perf_counter
    for path, kind in zip(paths, kinds):
        start = clock()
        with Image.open(path) as image:
            entries += len(image.info)
        spent[kind] = spent.get(kind, 0.0) + clock() - start
    return entries
once({})
times, runs = [], []
for _ in range(int(sys.argv[2])):
    spent = {}
    start = time.perf_counter()
    entries = once(spent)
    times.append(time.perf_counter() - start)
    runs.append(spent)
print(f'pillow_ms={sorted(times)[len(times) // 2] * 1e3:.1f} entries={entries}')
for kind in sorted(runs[0]):
    spent = sorted(run[kind] for run in runs)
    print(f'{kind} {spent[len(spent) // 2] * 1e3:.3f}')
)";

struct PillowRun {
    double ms = -1;
    long entries = 0;
    std::map<std::string, double> kind_ms;  // milliseconds of all pictures of a kind (median run)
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
    double ms = 0;
    while (lines >> kind >> ms) run.kind_ms[kind] = ms;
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
    std::map<std::string, std::string> kind_generator;     // what each kind reads as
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
        pass.kind_generator[kind_of(path)] = info->generator.value_or("none");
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
    std::map<std::string, std::vector<double>> kind_times;  // ms of a kind's pictures, per run
    for (int r = 0; r < repetitions; ++r) {
        pass = read_all(paths);
        times.push_back(pass.seconds * 1e3);
        for (const auto& [kind, figures] : pass.kinds) kind_times[kind].push_back(figures.first * 1e3);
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
    const double ratio = pillow.ms / ours;
    std::printf("ratio:     %8.2f     Pillow / read_image_info (target >= 4)%s\n", ratio,
                ratio >= 4 ? "" : "  MISSED");

    // Each generator's files: the kinds that read as it, summed (medians of the runs).
    struct Group {
        double ours_ms = 0, pillow_ms = 0;
        long pictures = 0;
        std::string kinds;
    };
    std::map<std::string, Group> groups;
    for (const auto& [kind, figures] : pass.kinds) {
        const auto generator = pass.kind_generator.find(kind);
        Group& group = groups[generator == pass.kind_generator.end() ? "none" : generator->second];
        group.ours_ms += bench::median(kind_times[kind]);
        const auto found = pillow.kind_ms.find(kind);
        group.pillow_ms += found == pillow.kind_ms.end() ? NAN : found->second;
        group.pictures += figures.second;
        group.kinds += (group.kinds.empty() ? "" : " ") + kind;
    }
    std::printf("per generator, microseconds a picture:  read_image_info   Pillow   ratio (target >= 2)\n");
    std::string result;
    for (const auto& [generator, group] : groups) {
        const double ours_us = group.ours_ms * 1e3 / group.pictures;
        const double pillow_us = group.pillow_ms * 1e3 / group.pictures;
        std::printf("  %-14s %5ld pictures %8.1f %8.1f %6.2f%s   (%s)\n", generator.c_str(),
                    group.pictures, ours_us, pillow_us, pillow_us / ours_us,
                    pillow_us / ours_us >= 2 ? "" : "  MISSED", group.kinds.c_str());
        char figures[200];
        std::snprintf(figures, sizeof figures, " image_info_%s_count=%ld image_info_%s_us=%.2f image_info_%s_pillow_us=%.2f",
                      generator.c_str(), group.pictures, generator.c_str(), ours_us, generator.c_str(), pillow_us);
        result += figures;
    }
    // For bench/summary.mjs.
    std::printf("RESULT image_info_count=%zu image_info_ms=%.1f image_info_pillow_ms=%.1f "
                "image_info_read=%ld%s\n",
                paths.size(), ours, pillow.ms, pass.read, result.c_str());
    return 0;
}
