// quorivane-search-index-bench [--count N] (or QUORIVANE_INDEX_BENCH_COUNT=N)
// The search index on a library of N pictures (100,000 by default) with generation data
// (bench_pictures.hpp: A1111, ComfyUI, NovelAI and InvokeAI PNGs and JPEGs; one in 1,000 an
// A1111 PNG of its own whose prompt also holds rarer words), 100 pictures to an item spread
// over its galleries: the first indexing against read_image_info alone over the same pictures
// (target ≤ 2×), a re-index with nothing changed against scan_library alone (target ≤ 2×),
// the host time of a search for each kind of query on a row of its own: a common word, a
// rare word, three words, a prefix, a phrase, a word found nowhere and a file name (median and
// 99th percentile; target: median ≤ 5 ms, p99 ≤ 20 ms), and the index's size on disk. The
// library is written once into $TMPDIR/quorivane-search-index-bench and reused; the pictures
// are read once before the timed runs (warm cache). Figures only; nothing is asserted; a
// missed target is printed as missed.
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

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

// One picture in this many is a file of its own with rarer words in its prompt.
constexpr std::size_t own_picture_every = 1000;

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

void append_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// The A1111 PNG `png` with `words` added to the end of the prompt of its tEXt "parameters"
// (the chunk's CRC made anew).
std::string with_prompt_words(const std::string& png, std::string_view words) {
    std::string out = png.substr(0, 8);
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t size = big_endian(png, at);
        std::string type = png.substr(at + 4, 4);
        std::string data = png.substr(at + 8, size);
        if (type == "tEXt" && data.starts_with(std::string_view("parameters\0", 11))) {
            const std::size_t negative = data.find("\nNegative prompt:");
            data.insert(negative == std::string::npos ? data.size() : negative, words);
            append_big_endian(out, static_cast<std::uint32_t>(data.size()));
            const std::string body = type + data;
            out += body;
            append_big_endian(out, static_cast<std::uint32_t>(
                                       crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                             static_cast<uInt>(body.size()))));
        } else {
            out.append(png, at, 12 + size);
        }
        at += 12 + size;
    }
    return out;
}

// The library under `root`: items of the three categories in turn, each with a record and
// `pictures_per_item` links to the picture set dealt out over its galleries. Answers the
// pictures' paths.
std::vector<std::string> write_library(const fs::path& root, const std::vector<std::string>& set) {
    const fs::path stamp = root / ".written";
    const std::string wanted = std::to_string(set.size()) + " pictures, layout 2";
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
    std::string a1111;
    for (const auto& path : set)
        if (path.ends_with("-a1111.png")) {
            a1111 = read_text(path);
            break;
        }
    if (a1111.empty()) fail("the picture set holds no A1111 PNG");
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
            const bool own = i % own_picture_every == own_picture_every / 2;
            const fs::path path =
                own ? gallery / ("own-" + std::to_string(i) + "-a1111.png") : target;
            if (!reuse) {
                fs::create_directories(gallery);
                std::error_code error;
                if (own) {
                    std::ofstream(path, std::ios::binary)
                        << with_prompt_words(a1111,
                                             ", a lighthouse keeper on the cliffs at dawn, "
                                             "variation " +
                                                 std::to_string(i));
                } else {
                    fs::create_hard_link(set[i], target, error);
                    if (error) fs::copy_file(set[i], target, error);
                }
                if (error) fail("cannot write " + path.string() + ": " + error.message());
            }
            paths.push_back(path.string());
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
    // Each kind of query on a row of its own. Common words are in nearly every prompt; rare
    // ones only in the pictures of their own (one in 1,000); words found nowhere are in no
    // picture at all (an item's name is not searched); a file name is one picture's.
    const std::vector<Kind> kinds = {
        {"common_word", {"freckles", "bokeh", "masterpiece", "rain", "portrait"}},
        {"rare_word", {"lighthouse", "keeper", "cliffs", "dawn"}},
        {"three_words",
         {"red hair freckles", "neon signs rain", "green eyes smile", "lighthouse red hair"}},
        {"prefix", {"fre", "neo", "masterp", "reflect", "cinem"}},
        {"phrase",
         {"\"red hair\"", "\"city street at night\"", "\"depth of field\"", "\"leather jacket\""}},
        {"nowhere", {"xylophone", "Characters", "zeppelin", "quokka"}},
        {"file_name", {"00042", "12345", "own"}},
    };
    std::printf(
        "RESULT index_count=%zu index_read_ms=%.1f index_first_ms=%.1f "
        "index_scan_ms=%.1f index_reindex_ms=%.1f",
        paths.size(), read_ms, first_ms, scan_ms, reindex_ms);
    constexpr double median_target_ms = 5, p99_target_ms = 20;
    constexpr double first_target = 2, reindex_target = 2;
    const auto missed = [](bool met) { return met ? "" : " MISSED"; };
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
        std::snprintf(line, sizeof line,
                      "search, %-11s median %7.2f ms, p99 %7.2f ms (%zu found; target median "
                      "<= %.0f ms, p99 <= %.0f ms)%s",
                      kind.name, median, p99, found, median_target_ms, p99_target_ms,
                      missed(median <= median_target_ms && p99 <= p99_target_ms));
        lines.emplace_back(line);
    }
    const auto size = size_on_disk(index_path) + size_on_disk(index_path.string() + "-wal");
    std::printf(" index_size_mib=%.1f\n", static_cast<double>(size) / (1 << 20));

    std::printf("pictures:  %zu (%zu with a prompt) in %s\n", paths.size(), prompts, root.c_str());
    std::printf("read_image_info alone  %9.1f ms  (CPU %.1f ms)\n", read_ms, read_cpu_ms);
    std::printf(
        "first indexing         %9.1f ms  (%.2f x read_image_info; target <= %.0f%s; "
        "CPU %.1f ms, %.2f x)\n",
        first_ms, first_ms / read_ms, first_target, missed(first_ms <= first_target * read_ms),
        first_cpu_ms, first_cpu_ms / read_cpu_ms);
    std::printf("scan_library alone     %9.1f ms\n", scan_ms);
    std::printf("re-index, no change    %9.1f ms  (%.2f x scan_library; target <= %.0f%s)\n",
                reindex_ms, reindex_ms / scan_ms, reindex_target,
                missed(reindex_ms <= reindex_target * scan_ms));
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    std::printf("index on disk          %9.1f MiB\n", static_cast<double>(size) / (1 << 20));
    return 0;
}
