#include "desktop/library_monitor.hpp"

// Placeholder until the monitor is written: watches nothing.

namespace quorivane {
namespace {

class IdleMonitor final : public LibraryMonitor {
public:
    explicit IdleMonitor(std::string root) : root_(std::move(root)) {}
    const std::string& root() const override { return root_; }
    bool live() const override { return false; }

private:
    std::string root_;
};

}  // namespace

std::unique_ptr<LibraryMonitor> watch_library(std::string root_folder, LibraryMonitorEvents,
                                              std::chrono::milliseconds) {
    return std::make_unique<IdleMonitor>(std::move(root_folder));
}

}  // namespace quorivane
