// Fuzzes the settings reader: it must never crash, and a root folder it finds must survive
// being written and read again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/settings_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto root = quorivane::root_folder_from_settings(text);
    if (root && quorivane::root_folder_from_settings(quorivane::settings_text(*root)) != root)
        std::abort();
    return 0;
}
