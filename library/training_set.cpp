#include "library/training_set.hpp"

#include "library/folders.hpp"

namespace quorivane {

std::expected<TrainingSetExport, std::string> export_training_set(std::string_view,
                                                                  const TrainingSetRequest&,
                                                                  const ExportProgress&) {
    return std::unexpected(std::string("Exporting is not built yet"));
}

std::expected<TrainingSetExport, std::string> export_training_set(const TrainingSetRequest& request,
                                                                  const ExportProgress& progress) {
    const auto root_folder = library_root_folder();
    if (!root_folder) return std::unexpected(root_folder.error());
    return export_training_set(*root_folder, request, progress);
}

std::string training_caption(std::string_view trigger, std::string_view caption) {
    std::string text(trigger);
    if (!caption.empty()) {
        text += ", ";
        text += caption;
    }
    return text;
}

}  // namespace quorivane
