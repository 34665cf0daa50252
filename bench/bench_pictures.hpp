#pragma once
// Pictures for the picture benchmarks, written as image generators write them: PNGs with an
// A1111 `parameters` text (tEXt; iTXt with non-Latin text; a zTXt after the image data as
// ImageMagick re-saves it), ComfyUI `prompt` and `workflow` graphs, NovelAI, InvokeAI (4.x
// and 2.x), SwarmUI and Fooocus texts, and JPEGs with the A1111 or SwarmUI text as an EXIF
// UserComment in UTF-16 (either byte order). Sizes as generators make them (768 to 1216 pixels a side, texts of a few KiB,
// image data of some hundred KiB); the pixels are a gradient with a little noise.
//
// A set is written once into a folder and reused by later runs: a few distinct files under
// `sources/`, and the requested number of names under `pictures/`, hard links to them (a copy
// where the file system has no links), so that each name is a picture of its own for a cache
// while the disk holds only the distinct files. Benchmark code: failures end the process with
// a message.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorivane::bench {

enum class PictureSet {
    generation_data,  // every kind above, PNG and JPEG, for reading texts
    thumbnails,       // 1024 x 1024 pictures, three JPEGs to one PNG, for making thumbnails
};

// The absolute paths of `count` pictures of `set` in `folder`, written there unless a run
// before wrote the same set.
std::vector<std::string> picture_set(const std::filesystem::path& folder, PictureSet set,
                                     int count);

// Reads every file once (each linked file once), so that timed runs find them in the page
// cache.
void read_through(const std::vector<std::string>& paths);

// The picture benchmarks' command line, `[--repetitions N] [--count N]`, over `defaults`;
// nothing (and a usage line on standard error) when it holds anything else.
struct RunOptions {
    int repetitions;
    int count;
};
std::optional<RunOptions> parse_run_options(int argc, char** argv, RunOptions defaults);

// The median of `values` (not empty).
double median(std::vector<double> values);

}  // namespace quorivane::bench
