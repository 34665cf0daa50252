// quorivane-scan-bench [LIBRARY_DIR] [--repetitions N]
// Times the library scan and its JSON answer on a large library (2,000 characters, 500
// locations, 300 projects, about 100,000 pictures) against a baseline that does only the
// unavoidable reading: the same listings and the same "_meta.json" files, no records, no
// JSON. Then checks that a scan opens and stats no picture or video file. Prints figures;
// asserts nothing about time.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/files.hpp"
#include "library/layout.hpp"
#include "library/records.hpp"
#include "library/scan.hpp"

namespace {
using namespace quorivane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Serves both as the generator's command line and as the text kept in the stamp file, so changing
// any number here makes a library stamped with the old text be deleted and generated anew.
constexpr std::string_view library_arguments =
    "--characters 2000 --locations 500 --projects 300 --pictures 36 --videos 2";
// Lies in the library's root. A folder is taken as generated here, and may be deleted, only if
// this file can be read in it.
constexpr std::string_view stamp_name = ".scan-bench-library";

// Generates the library with quorivane-make-library, or reuses one generated before with the
// same arguments. A folder that holds something else is measured as it is.
bool prepare_library(const fs::path& folder) {
    const fs::path stamp = folder / stamp_name;
    std::error_code error;
    // A missing or empty folder skips this block and goes straight to generation.
    if (fs::exists(folder, error) && !fs::is_empty(folder, error)) {
        const auto stamped = read_file(stamp);
        if (!stamped) {
            std::printf("library:   %s (not generated here; measured as it is)\n", folder.c_str());
            return true;
        }
        if (*stamped == library_arguments) {
            std::printf("library:   %s (reused)\n", folder.c_str());
            return true;
        }
        // Reached only with a stamp whose text differs; a folder without one has already returned
        // above and keeps its contents.
        fs::remove_all(folder, error);
    }
    const std::string command = std::string(QUORIVANE_MAKE_LIBRARY) + " '" + folder.string() +
                                "' " + std::string(library_arguments);
    std::printf("library:   generating in %s\n  ", folder.c_str());
    // The generator writes to the same output from another process. Without the flush, a buffered
    // line could appear after the generator's own lines when the output is a pipe or a file.
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) return false;
    std::ofstream(stamp, std::ios::binary) << library_arguments;
    return true;
}

// The baseline: every listing and record read the scan needs, and nothing else.
struct BaselineCounts {
    long items = 0;
    long pictures = 0;
    long videos = 0;
};

// Calls `visit` with the name and the raw d_type of each entry but "." and "..". The name points
// into readdir's buffer and holds only during that call, so a visitor that needs it longer must
// copy it. A folder that can't be opened counts as empty. Visitors may list further folders, since
// each call has its own DIR.
template <class Visit>
void list(const std::string& folder, Visit visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") visit(name, entry->d_type);
    }
    ::closedir(dir);
}

// Counts entries of every type and extension, subfolders included; a missing folder gives 0.
long count_entries(const std::string& folder) {
    long count = 0;
    list(folder, [&](std::string_view, unsigned char) { ++count; });
    return count;
}

// Goes from category to item to record to subfolders. An item is counted before its record is
// read, so one without a readable record adds to `items` but its pictures and videos are not
// counted.
BaselineCounts baseline(const std::string& root) {
    BaselineCounts counts;
    for (const auto category : category_folder_names) {
        const std::string category_folder = join_path(root, category);
        list(category_folder, [&](std::string_view name, unsigned char type) {
            const std::string item = join_path(category_folder, name);
            struct stat info {};
            // The entry type from the listing saves a stat for plain folders. Links, and file
            // systems that report no type, need the stat, which follows links: a link to a folder
            // counts as an item, a link to a file does not.
            if (type != DT_DIR && (::stat(item.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
                return;
            ++counts.items;
            // Only the cost of the read matters here; the contents are dropped unparsed.
            const auto meta = read_file(join_path(item, meta_file_name));
            if (!meta) return;
            if (category == projects.folder) {
                counts.pictures += count_entries(join_path(item, shots_folder));
                counts.videos += count_entries(join_path(item, videos_folder));
            } else {
                for (const auto sub : character_sub_folders)
                    counts.pictures += count_entries(join_path(item, sub));
            }
        });
    }
    return counts;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy because it sorts. Needs at least one value, which main ensures by keeping the
// repetitions at 1 or more. {3, 1, 2} gives 2, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The folders whose files the scan must never open: picture folders and "Videos".
std::vector<std::string> media_folders(const std::string& root) {
    std::vector<std::string> folders;
    for (const auto category : category_folder_names) {
        const std::string category_folder = join_path(root, category);
        list(category_folder, [&](std::string_view name, unsigned char) {
            const std::string item = join_path(category_folder, name);
            // All four names are tried in every item, whatever its category; those that don't
            // exist there are filtered out by is_directory.
            for (const auto sub : {foundation_folder, angles_folder, shots_folder, videos_folder})
                if (fs::is_directory(join_path(item, sub))) folders.push_back(join_path(item, sub));
        });
    }
    return folders;
}

// Opens of files inside the media folders seen by inotify during one scan. To show that the
// watches do see opens, one picture is opened on purpose afterwards and must be reported.
void check_opens_with_inotify(const std::string& root) {
    // Non-blocking, because file_opens reads until nothing is left; a blocking descriptor would
    // hang there once the queue is empty.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        std::printf("no-open:   inotify unavailable\n");
        return;
    }
    const auto folders = media_folders(root);
    long watched = 0;
    std::string probe;
    for (const auto& folder : folders) {
        // A watch can be refused, for instance at the user's watch limit. The count is printed
        // beside the number of folders, so that partial coverage shows in the result.
        if (::inotify_add_watch(fd, folder.c_str(), IN_OPEN) >= 0) ++watched;
        if (probe.empty())
            list(folder, [&](std::string_view name, unsigned char) {
                if (probe.empty() && has_picture_extension(name)) probe = join_path(folder, name);
            });
    }

    // Empties the event queue and returns how many file opens were in it, so each call covers just
    // the time since the one before.
    const auto file_opens = [&] {
        long opens = 0;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Opening a watched folder itself (listing it) reports IN_ISDIR with no name.
                if (event->len > 0 && (event->mask & IN_ISDIR) == 0) ++opens;
                // Events vary in length: a 16-byte header, then `len` bytes of padded name. With a
                // `len` of 16 the next event starts 32 bytes further on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    };

    file_opens();  // drop anything from before
    const std::string answer = to_json(scan_library(root));
    // Must come before the probe is opened below, or that open would be counted as the scan's.
    const long during_scan = file_opens();
    bool probe_seen = false;
    if (!probe.empty()) {
        std::ifstream opened(probe);
        probe_seen = file_opens() > 0;
    }
    ::close(fd);
    std::printf(
        "no-open:   inotify IN_OPEN on %ld of %zu picture and video folders: %ld files "
        "opened during one scan (control open %s)\n",
        watched, folders.size(), during_scan,
        probe.empty() ? "skipped, no picture"
        : probe_seen  ? "seen"
                      : "NOT seen");
}

// Every path system call of one scan in a child process under strace: counts the calls that
// name a picture or video file (open, stat, access, readlink...).
void check_calls_with_strace(const std::string& root) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        std::printf("no-stat:   strace not installed; skipped\n");
        return;
    }
    const fs::path log = fs::temp_directory_path() /
                         ("quorivane-scan-bench-" + std::to_string(::getpid()) + ".strace");
    // The child is this same program in its --scan-once mode. The path uses our own process number
    // because /proc/self would mean strace at that point; it stays valid since std::system waits
    // for the child to end.
    const std::string command = "strace -f -qq -e trace=%file -o '" + log.string() + "' /proc/" +
                                std::to_string(::getpid()) + "/exe --scan-once '" + root +
                                "' >/dev/null 2>&1";
    // strace passes on the exit status of the program it traces, so a scan with an empty answer
    // ends up here too.
    if (std::system(command.c_str()) != 0) {
        std::printf("no-stat:   strace could not trace here; skipped\n");
        return;
    }
    long calls = 0, media_calls = 0;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto open_quote = line.find('"');
        // Drops calls that don't mention the library, such as the loader opening shared libraries
        // at start.
        if (open_quote == std::string::npos || line.find(root) == std::string::npos) continue;
        ++calls;
        const auto close_quote = line.find('"', open_quote + 1);
        const std::string_view path =
            std::string_view(line).substr(open_quote + 1, close_quote - open_quote - 1);
        // From openat(AT_FDCWD, "/lib/a/x.png", O_RDONLY) the path is /lib/a/x.png and the name
        // x.png. Without a slash, rfind gives npos, which plus 1 is 0, so the whole path is the
        // name.
        const std::string_view name = path.substr(path.rfind('/') + 1);
        if (has_picture_extension(name) || has_video_extension(name)) ++media_calls;
    }
    fs::remove(log);
    std::printf(
        "no-stat:   strace: %ld path calls under the library in one scan, %ld of them on "
        "a picture or video file\n",
        calls, media_calls);
}

}  // namespace

int main(int argc, char** argv) {
    // The mode check_calls_with_strace starts. It is handled before the options because the loop
    // below would reject it, and it does a single scan so that the trace holds nothing of the
    // benchmark itself.
    if (argc == 3 && std::string_view(argv[1]) == "--scan-once") {
        const std::string answer = to_json(scan_library(argv[2]));
        return answer.empty() ? 1 : 0;
    }
    fs::path folder = fs::temp_directory_path() / "quorivane-scan-bench-library";
    int repetitions = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A trailing --repetitions without a value falls through to the usage message. A value of
        // 0 or one that isn't a number becomes 1.
        if (arg == "--repetitions" && i + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++i]));
        else if (!arg.starts_with("--"))
            folder = fs::absolute(arg);
        else {
            std::fprintf(stderr, "usage: quorivane-scan-bench [LIBRARY_DIR] [--repetitions N]\n");
            return 2;
        }
    }
    if (!prepare_library(folder)) {
        std::fprintf(stderr, "could not generate the library in %s\n", folder.c_str());
        return 1;
    }
    const std::string root = folder.string();

    // Warm the cache, then alternate the two so that both see the same state.
    BaselineCounts counts = baseline(root);
    std::size_t answer_size = to_json(scan_library(root)).size();
    std::vector<double> base_times, scan_times, json_times, total_times;
    for (int i = 0; i < repetitions; ++i) {
        auto start = Clock::now();
        counts = baseline(root);
        base_times.push_back(seconds_since(start));

        start = Clock::now();
        // The structure and the answer live until the end of the iteration, so freeing them falls
        // outside all the timed spans.
        const Structure structure = scan_library(root);
        const double scanned = seconds_since(start);
        const auto written = Clock::now();
        const std::string answer = to_json(structure);
        json_times.push_back(seconds_since(written));
        scan_times.push_back(scanned);
        // Measured from the scan's start, so it spans both steps. Each column gets its own median,
        // so the printed scan and json times need not add up to the total.
        total_times.push_back(seconds_since(start));
        answer_size = answer.size();
    }

    const double base = median(base_times), total = median(total_times);
    std::printf("items:     %ld (pictures listed: %ld, videos: %ld)\n", counts.items,
                counts.pictures, counts.videos);
    std::printf("runs:      %d, warm cache, medians\n", repetitions);
    std::printf("scan:      %8.1f ms   scan_library\n", median(scan_times) * 1e3);
    std::printf("json:      %8.1f ms   to_json\n", median(json_times) * 1e3);
    std::printf("total:     %8.1f ms   %.0f pictures/s, answer %zu bytes\n", total * 1e3,
                static_cast<double>(counts.pictures) / total, answer_size);
    std::printf("baseline:  %8.1f ms   same listings and records, no records or JSON built\n",
                base * 1e3);
    std::printf("ratio:     %8.2f     total / baseline (target <= 1.5)\n", total / base);
    // For bench/summary.mjs.
    std::printf(
        "RESULT scan_items=%ld scan_pictures=%ld scan_total_ms=%.1f scan_baseline_ms=%.1f\n",
        counts.items, counts.pictures, total * 1e3, base * 1e3);

    // Both checks run after the timed runs, so neither the watches nor the tracing can slow the
    // figures above.
    check_opens_with_inotify(root);
    check_calls_with_strace(root);
    return 0;
}
