#pragma once
// Copying dropped pictures into a folder of the library.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorivane {

// Moves a file out of the way into the user's trash, from where it can be restored.
using MoveToTrash = std::function<std::expected<void, std::string>(const std::string& path)>;

// What one import did.
struct ImportReport {
    std::size_t copied = 0;       // files given that are in the folder now, under some name
    std::size_t trashed = 0;      // older files of the same name that went to the trash
    std::size_t kept_beside = 0;  // of `copied`, those stored under a "<stem> (n).<ext>" name

    bool operator==(const ImportReport&) const = default;
};

// Creates `target_folder` with every missing folder above it (its failure is the command's
// only failure), then copies each file into it under its own name. A file that cannot be
// copied is skipped silently. Nothing in the folder is ever overwritten: an existing file of
// the same name with other contents goes to the trash first, and where the trash refuses it,
// it stays and the new file is kept beside it under the first free name "<stem> (2).<ext>",
// "<stem> (3).<ext>", ... A file that is there already, or whose contents are already there
// under one of those names, counts without being copied again.
//
// A crash or a kill at any moment leaves each picture either absent or whole: the copies are
// written to hidden temporary files (".import-", six letters or digits, "-" and a number),
// flushed together, then given their names. The temporary files of an import that was killed are removed by the
// next import into that folder; those of an import still under way are never touched.
std::expected<ImportReport, std::string> copy_files_to_folder(const std::vector<std::string>& files,
                                                              std::string_view target_folder,
                                                              const MoveToTrash& move_to_trash);

}  // namespace quorivane
