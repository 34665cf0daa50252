// quorivane-search-index-bench [--count N] (or QUORIVANE_INDEX_BENCH_COUNT=N)
// The search index on a library of N pictures (100,000 by default) with generation data
// (bench_pictures.hpp: A1111, ComfyUI, NovelAI and InvokeAI PNGs and JPEGs), 100 pictures to
// an item spread over its galleries: the first indexing against read_image_info alone over
// the same pictures (target ≤ 1.3×), a re-index with nothing changed against scan_library
// alone (target ≤ 1.2×), the host time of a search for one-word, three-word and prefix
// queries (median and 99th percentile; target: median ≤ 10 ms), and the index's size on disk.
// The library is written once into $TMPDIR/quorivane-search-index-bench and reused; the
// pictures are read once before the timed runs (warm cache). Figures only; nothing is asserted.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_pictures.hpp"
#include "library/image_info.hpp"
#include "library/layout.hpp"
#include "library/meta.hpp"
#include "library/scan.hpp"
#include "library/search_index.hpp"

namespace {
using namespace quorivane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int pictures_per_item = 100;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this process: on a busy machine the wall-clock figures also hold waiting.
double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "search index bench: %s\n", what.c_str());
    std::exit(1);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The library under `root`: items of the three categories in turn, each with a record and
// `pictures_per_item` links to the picture set dealt out over its galleries. Answers the
// pictures' paths.
std::vector<std::string> write_library(const fs::path& root, const std::vector<std::string>& set) {
    const fs::path stamp = root / ".written";
    const std::string wanted = std::to_string(set.size()) + " pictures, layout 1";
    std::vector<std::string> paths;
    const bool reuse = read_text(stamp) == wanted;
    if (!reuse) {
        std::printf("library:   writing %zu pictures into %s\n", set.size(), root.c_str());
        std::fflush(stdout);
        std::error_code error;
        fs::remove_all(root, error);
    } else {
        std::printf("library:   %s (reused)\n", root.c_str());
    }
    const std::size_t items = (set.size() + pictures_per_item - 1) / pictures_per_item;
    for (std::size_t item = 0; item < items; ++item) {
        const Category& category = categories[item % categories.size()];
        const std::string name = std::string(category.folder) + " item " + std::to_string(item);
        const fs::path folder = root / category.folder / name;
        Meta meta{name, "short prompt of " + name, {}, {}};
        if (category.key == projects.key) meta.personen = {"Characters item 0"};
        if (!reuse) {
            fs::create_directories(folder);
            std::ofstream(folder / meta_file_name, std::ios::binary) << meta_text(meta);
        }
        std::vector<std::string_view> galleries;
        for (const Gallery& gallery : galleries_of(category))
            if (gallery.holds == GalleryHolds::pictures) galleries.push_back(gallery.folder);
        for (std::size_t i = item * pictures_per_item;
             i < std::min(set.size(), (item + 1) * pictures_per_item); ++i) {
            const fs::path gallery = folder / galleries[i % galleries.size()];
            const fs::path target = gallery / fs::path(set[i]).filename();
            if (!reuse) {
                fs::create_directories(gallery);
                std::error_code error;
                fs::create_hard_link(set[i], target, error);
                if (error) fs::copy_file(set[i], target, error);
                if (error) fail("cannot write " + target.string() + ": " + error.message());
            }
            paths.push_back(target.string());
        }
    }
    if (!reuse) std::ofstream(stamp, std::ios::binary) << wanted;
    return paths;
}

double percentile(std::vector<double> values, double share) {
    std::ranges::sort(values);
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

std::uintmax_t size_on_disk(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 100'000;
    if (const char* text = std::getenv("QUORIVANE_INDEX_BENCH_COUNT")) count = std::atoi(text);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--count" && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--count N]\n", argv[0]);
            return 2;
        }
    }
    if (count <= 0) fail("the count must be positive");

    const char* tmp = std::getenv("TMPDIR");
    const fs::path base =
        fs::path(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") / "quorivane-search-index-bench";
    const auto set =
        bench::picture_set(base / "pictures", bench::PictureSet::generation_data, count);
    const fs::path root = base / ("library-" + std::to_string(count));
    const auto paths = write_library(root, set);
    bench::read_through(paths);

    // read_image_info alone over the same pictures.
    auto start = Clock::now();
    double cpu = cpu_ms();
    std::size_t prompts = 0;
    for (const auto& path : paths) {
        auto info = read_image_info(path);
        if (info && info->prompt) ++prompts;
    }
    const double read_ms = ms_since(start);
    const double read_cpu_ms = cpu_ms() - cpu;

    // The first indexing, into a fresh file.
    const fs::path index_path = base / "index" / "index.sqlite3";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(index_path.string() + suffix);
    auto index = SearchIndex::open(index_path.string());
    if (!index) fail(index.error());
    start = Clock::now();
    cpu = cpu_ms();
    if (auto updated = index->update(root.string()); !updated) fail(updated.error());
    const double first_ms = ms_since(start);
    const double first_cpu_ms = cpu_ms() - cpu;

    // Nothing changed, against the scan alone: medians of five runs each.
    std::vector<double> reindex, scan;
    for (int run = 0; run < 5; ++run) {
        start = Clock::now();
        if (auto updated = index->update(root.string()); !updated) fail(updated.error());
        reindex.push_back(ms_since(start));
        start = Clock::now();
        const Structure structure = scan_library(root.string());
        scan.push_back(ms_since(start));
        if (structure.personen.empty()) fail("the scan found no characters");
    }
    const double reindex_ms = bench::median(reindex);
    const double scan_ms = bench::median(scan);

    // Searches, from another connection as the window's searches are.
    auto reader = SearchIndex::open(index_path.string());
    if (!reader) fail(reader.error());
    struct Kind {
        const char* name;
        std::vector<std::string> queries;
    };
    const std::vector<Kind> kinds = {
        {"one_word", {"freckles", "bokeh", "Characters", "lighthouse", "1234567890123"}},
        {"three_words",
         {"red hair freckles", "neon city rain", "item 77 shots", "green eyes smile"}},
        {"prefix", {"fre", "neo", "masterp", "item 42", "reflection"}},
    };
    std::printf(
        "RESULT index_count=%zu index_read_ms=%.1f index_first_ms=%.1f "
        "index_scan_ms=%.1f index_reindex_ms=%.1f",
        paths.size(), read_ms, first_ms, scan_ms, reindex_ms);
    std::vector<std::string> lines;
    for (const Kind& kind : kinds) {
        std::vector<double> times;
        std::size_t found = 0;
        for (int run = 0; run < 20; ++run)
            for (const auto& query : kind.queries) {
                start = Clock::now();
                auto results = reader->search(query);
                times.push_back(ms_since(start));
                if (!results) fail(results.error());
                if (run == 0) found += results->pictures.size();
            }
        const double median = percentile(times, 0.5), p99 = percentile(times, 0.99);
        std::printf(" index_search_%s_median_ms=%.2f index_search_%s_p99_ms=%.2f", kind.name,
                    median, kind.name, p99);
        char line[200];
        std::snprintf(line, sizeof line, "search, %-11s median %7.2f ms, p99 %7.2f ms (%zu found)",
                      kind.name, median, p99, found);
        lines.emplace_back(line);
    }
    const auto size = size_on_disk(index_path) + size_on_disk(index_path.string() + "-wal");
    std::printf(" index_size_mib=%.1f\n", static_cast<double>(size) / (1 << 20));

    std::printf("pictures:  %zu (%zu with a prompt) in %s\n", paths.size(), prompts, root.c_str());
    std::printf("read_image_info alone  %9.1f ms  (CPU %.1f ms)\n", read_ms, read_cpu_ms);
    std::printf(
        "first indexing         %9.1f ms  (%.2f x read_image_info; target <= 1.3; "
        "CPU %.1f ms, %.2f x)\n",
        first_ms, first_ms / read_ms, first_cpu_ms, first_cpu_ms / read_cpu_ms);
    std::printf("scan_library alone     %9.1f ms\n", scan_ms);
    std::printf("re-index, no change    %9.1f ms  (%.2f x scan_library; target <= 1.2)\n",
                reindex_ms, reindex_ms / scan_ms);
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    std::printf("index on disk          %9.1f MiB\n", static_cast<double>(size) / (1 << 20));
    return 0;
}
