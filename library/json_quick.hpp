#pragma once
// simdjson's reading of a JSON text, for the readers that walk the parsed text without
// building nlohmann's values (the ComfyUI graph), and for `read_json_document_quickly`.
#include <simdjson.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorivane {

// One text read by simdjson: through the thread's kept parser for texts up to a MiB, through
// a parser of its own beyond (whose memory goes with it).
class QuickJson {
public:
    // The root of `text`, valid while this lives and until the next reading on this thread;
    // nothing when simdjson refuses the text or would read it other than nlohmann ("-0"; see
    // read_json_document).
    std::optional<simdjson::dom::element> read(std::string_view text);

private:
    std::unique_ptr<simdjson::dom::parser> own_parser_;
    std::string own_copy_;
};

}  // namespace quorivane
