#include "host/library_service.hpp"

// Placeholder until the live library is written: follows nothing, finds nothing.

namespace quorivane {

struct LibraryService::State {
    std::string index_path;
    SendPageEvent send;
};

LibraryService::LibraryService(std::string index_path, SendPageEvent send)
    : state_(std::make_shared<State>(State{std::move(index_path), std::move(send)})) {}

LibraryService::~LibraryService() = default;

void LibraryService::library_scanned(const std::string&) {}

std::expected<SearchResults, std::string> LibraryService::search(std::string_view) {
    return SearchResults{};
}

}  // namespace quorivane
