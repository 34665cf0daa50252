#pragma once
// Exporting a character's or location's pictures as a captioned training folder: the folder
// layout that common trainers of small add-on models read ("<repeats>_<trigger>/", each
// picture beside a ".txt" caption of the same stem).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace quorivane {

inline constexpr std::string_view trigger_not_usable_error = "The trigger word is not usable";
inline constexpr std::string_view repeats_out_of_range_error =
    "The repeat count must be between 1 and 1000";
inline constexpr std::string_view export_folder_not_empty_error =
    "The export folder already exists and is not empty";
inline constexpr std::string_view nothing_to_export_error = "There are no pictures to export";

inline constexpr std::int64_t min_repeats = 1;
inline constexpr std::int64_t max_repeats = 1000;

// Where each caption's text comes from: the item's short prompt, or the picture's own
// generation prompt (read_image_info), falling back to the short prompt where it has none,
// a blank one, or cannot be read.
enum class CaptionSource { short_prompt, picture };

struct TrainingSetRequest {
    std::string category;       // "personen" is a character; any other key a location
    std::string name;           // the item's folder name in its category folder
    std::string target_folder;  // absolute; made with its missing parents
    std::string trigger;
    std::int64_t repeats = 10;
    CaptionSource caption_source = CaptionSource::short_prompt;
};

struct TrainingSetExport {
    std::size_t pictures = 0;
    std::string folder;  // "<target_folder>/<repeats>_<trigger>"

    bool operator==(const TrainingSetExport&) const = default;
};

// Told after each picture is in the (still hidden) export: how many of how many.
using ExportProgress = std::function<void(std::size_t done, std::size_t total)>;

// Makes "<target_folder>/<repeats>_<trigger>/" holding every picture of the item's Foundation
// and then Angles folder, each in the scan's order, and beside each "<stem>.txt": the
// trigger, ", " and the caption, UTF-8, no final line feed (just the trigger where the
// caption is empty; a caption's line breaks become ", " since trainers read one line, and
// commas and blanks at its end are dropped). Stems
// taken already get the first free " (2)", " (3)", ... (the picture keeps its extension).
// Pictures are hard-linked where the target is on the library's file system and copied
// otherwise. Entries that are no regular file (links followed) are left out, as are pictures
// gone before their turn.
//
// The export is whole or absent: everything is written into a hidden folder beside the
// export, flushed, then renamed to its name in one step (replacing only an empty folder).
// A failure part-way answers the system error text and removes the hidden folder; one left
// by a killed export is removed by the next export into the same target folder.
//
// Refusals, checked before anything is written: check_full_path's for a relative target,
// trigger_not_usable_error (empty, "/", NUL, a control character, or only dots),
// repeats_out_of_range_error, nothing_to_export_error, export_folder_not_empty_error (its
// contents untouched); the system error text where the item's folder cannot be read.
std::expected<TrainingSetExport, std::string> export_training_set(
    std::string_view root_folder, const TrainingSetRequest& request,
    const ExportProgress& progress = {});

// The same in the library under the saved root folder ("No root folder set" without one).
std::expected<TrainingSetExport, std::string> export_training_set(
    const TrainingSetRequest& request, const ExportProgress& progress = {});

// The caption file's bytes for one picture (see export_training_set).
std::string training_caption(std::string_view trigger, std::string_view caption);

}  // namespace quorivane
