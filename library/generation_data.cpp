#include "library/generation_data.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quorivane {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<PictureText>;

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A JSON text read, with the order in which the keys of its top object, of that object's
// objects and of theirs were written: nlohmann's objects keep their keys sorted, and its
// text-ordered objects take time in the square of their size to read.
struct Document {
    Json value;
    std::map<std::string, std::vector<std::string>, std::less<>> key_order;  // path -> keys

    // The keys of the object at `path` (the names leading to it from the top), in text order.
    const std::vector<std::string>& keys(std::initializer_list<std::string_view> path) const {
        static const std::vector<std::string> none;
        std::string joined;
        for (const std::string_view name : path) (joined += '\0') += name;
        const auto found = key_order.find(joined);
        return found == key_order.end() ? none : found->second;
    }
};

// nlohmann's own document builder, noting the order of keys down to the third level, and
// keeping the digits of an integer too big for 64 bits as a string instead of an inexact
// double: seeds may be that big.
class DocumentBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit DocumentBuilder(Document& document)
        : json_sax_dom_parser(document.value, false), document_(document) {}

    bool number_float(double value, const std::string& text) {
        if (is_digits(text)) {
            std::string digits = text;
            return string(digits);
        }
        return json_sax_dom_parser::number_float(value, text);
    }
    bool start_object(std::size_t size) {
        open(false);
        return json_sax_dom_parser::start_object(size);
    }
    bool start_array(std::size_t size) {
        open(true);
        return json_sax_dom_parser::start_array(size);
    }
    bool key(std::string& name) {
        if (!frames_.empty() && frames_.back().noted)
            document_.key_order[frames_.back().path].push_back(name);
        last_key_ = name;
        return json_sax_dom_parser::key(name);
    }
    bool end_object() {
        close();
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        close();
        return json_sax_dom_parser::end_array();
    }

private:
    struct Frame {
        std::string path;
        bool noted;
    };
    void open(bool array) {
        if (frames_.empty()) {
            frames_.push_back({"", !array});
            return;
        }
        const Frame& parent = frames_.back();
        const bool noted = !array && parent.noted && frames_.size() < 3;
        frames_.push_back({noted ? parent.path + '\0' + last_key_ : std::string(), noted});
    }
    // A key written twice holds its last value, at its first place.
    void close() {
        if (!frames_.back().noted) return frames_.pop_back();
        const auto found = document_.key_order.find(frames_.back().path);
        if (found != document_.key_order.end()) {
            std::unordered_set<std::string_view> seen;
            std::vector<std::string> unique;
            for (std::string& name : found->second)
                if (seen.insert(name).second) unique.push_back(std::move(name));
            found->second = std::move(unique);
        }
        frames_.pop_back();
    }

    Document& document_;
    std::vector<Frame> frames_;
    std::string last_key_;
};

std::optional<Document> parse_json(std::string_view text) {
    Document document;
    DocumentBuilder builder(document);
    if (!Json::sax_parse(text, &builder)) return std::nullopt;
    return document;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A prompt trimmed; an empty one is none.
std::optional<std::string> prompt_text(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

const PictureText* find_text(const Texts& texts, std::string_view keyword) {
    const auto found = std::ranges::find_if(
        texts, [&](const PictureText& t) { return t.sound && t.keyword == keyword; });
    return found == texts.end() ? nullptr : &*found;
}

const Json* member(const Json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

std::optional<std::string> string_of(const Json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> digits_of(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return std::to_string(value->get<std::int64_t>());
    if (value->is_string() && is_digits(value->get_ref<const std::string&>()))
        return value->get<std::string>();
    return std::nullopt;
}

std::optional<std::int64_t> integer_from(std::string_view text) {
    text = trim(text);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

std::optional<double> number_from(std::string_view text) {
    text = trim(text);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<std::int64_t> integer_of(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    if (value->is_number_float()) {  // 20.0
        const double number = value->get<double>();
        if (number >= 0 && number < 9.0e18 && number == std::floor(number))
            return static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    if (value->is_string()) return integer_from(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<double> number_of(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return number_from(value->get_ref<const std::string&>());
    return std::nullopt;
}

bool is_scalar(const Json& value) {
    return value.is_string() || value.is_number() || value.is_boolean();
}

std::string scalar_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- A1111-style parameters ----

bool is_key_start(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9') || c == '_';
}
bool is_key_char(char c) { return is_key_start(c) || c == ' ' || c == '-' || c == '/'; }

// The length of the key starting at `at` up to its ':' (excluded), or 0 when none starts there.
std::size_t key_length(std::string_view line, std::size_t at) {
    constexpr std::size_t longest_key = 64;
    if (at >= line.size() || !is_key_start(line[at])) return 0;
    std::size_t end = at;
    while (end < line.size() && end - at <= longest_key && is_key_char(line[end])) ++end;
    if (end >= line.size() || line[end] != ':' || end - at > longest_key) return 0;
    return end - at;
}

// Where a plain value starting at `from` ends: at the next ", " followed by a key and ':'.
std::size_t plain_value_end(std::string_view line, std::size_t from) {
    for (std::size_t at = line.find(", ", from); at != std::string_view::npos;
         at = line.find(", ", at + 1)) {
        std::size_t key_at = at + 2;
        while (key_at < line.size() && line[key_at] == ' ') ++key_at;
        if (key_length(line, key_at) > 0) return at;
    }
    return line.size();
}

// The index of the '"' closing the JSON string that opens at `at`. Each character looked at
// costs one of `budget`; none left is no match, so a hostile line of many unclosed values
// takes time in proportion to its length, not to its square.
std::size_t closing_quote(std::string_view line, std::size_t at, std::size_t& budget) {
    for (std::size_t i = at + 1; i < line.size() && budget > 0; ++i, --budget) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            return i;
    }
    return std::string_view::npos;
}

// The index of the bracket matching the '[' or '{' at `at`, strings inside skipped.
std::size_t closing_bracket(std::string_view line, std::size_t at, std::size_t& budget) {
    std::size_t depth = 0;
    for (std::size_t i = at; i < line.size() && budget > 0; ++i, --budget) {
        const char c = line[i];
        if (c == '"') {
            i = closing_quote(line, i, budget);
            if (i == std::string_view::npos) return i;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// "Key: value, Key: value, ...": a value that is a JSON string is decoded, one starting with
// '[' or '{' runs to its matching bracket, any other runs to the next ", Key:".
std::optional<TextPairs> settings_line(std::string_view line) {
    TextPairs pairs;
    std::size_t i = 0, budget = 4 * line.size() + 4096;
    const auto skip_spaces = [&] {
        while (i < line.size() && line[i] == ' ') ++i;
    };
    while (true) {
        skip_spaces();
        if (i >= line.size()) break;
        const std::size_t key_size = key_length(line, i);
        if (key_size == 0) return std::nullopt;
        std::string key(trim(line.substr(i, key_size)));
        i += key_size + 1;
        skip_spaces();
        std::size_t end = std::string_view::npos;
        if (i < line.size() && line[i] == '"')
            end = closing_quote(line, i, budget);
        else if (i < line.size() && (line[i] == '[' || line[i] == '{'))
            end = closing_bracket(line, i, budget);
        if (end != std::string_view::npos) {
            // Only a whole value: what follows must be the next pair or the end.
            std::size_t after = end + 1;
            while (after < line.size() && line[after] == ' ') ++after;
            if (after < line.size() && line[after] != ',') end = std::string_view::npos;
        }
        std::string value;
        if (end == std::string_view::npos) {
            end = plain_value_end(line, i);
            value = trim(line.substr(i, end - i));
            i = end;
        } else {
            const std::string_view raw = line.substr(i, end - i + 1);
            const auto decoded = raw.front() == '"' ? parse_json(raw) : std::nullopt;
            const bool text = decoded && decoded->value.is_string();
            value = text ? decoded->value.get<std::string>() : std::string(raw);
            i = end + 1;
        }
        pairs.emplace_back(std::move(key), std::move(value));
        skip_spaces();
        if (i < line.size() && line[i] == ',') ++i;
    }
    return pairs;
}

bool read_a1111(std::string_view text, ImageInfo& info) {
    constexpr std::string_view negative_mark = "Negative prompt:";
    const std::string_view body = trim(text);
    if (body.starts_with('{') || body.starts_with('[')) return false;  // other tools' JSON
    const std::size_t newline = body.rfind('\n');
    const std::size_t last_line = newline == std::string_view::npos ? 0 : newline + 1;
    auto settings = settings_line(trim(body.substr(last_line)));
    if (!settings || settings->size() < 3) return false;

    const std::string_view texts = body.substr(0, last_line);
    std::size_t negative = texts.starts_with(negative_mark) ? 0 : texts.find("\nNegative prompt:");
    if (negative == std::string_view::npos) {
        info.prompt = prompt_text(texts);
    } else {
        if (negative > 0) ++negative;
        info.prompt = prompt_text(texts.substr(0, negative));
        info.negative_prompt = prompt_text(texts.substr(negative + negative_mark.size()));
    }
    for (const auto& [key, value] : *settings) {
        if (key == "Steps")
            info.steps = integer_from(value);
        else if (key == "Sampler")
            info.sampler = value;
        else if (key == "CFG scale")
            info.cfg_scale = number_from(value);
        else if (key == "Seed" && is_digits(value))
            info.seed = value;
        else if (key == "Model")
            info.model = value;
    }
    info.settings = std::move(*settings);
    info.generator = "automatic1111";
    return true;
}

// ---- ComfyUI's API graph ----

// The node id a link ([id, output]) points at.
std::optional<std::string> link_target(const Json& value) {
    if (!value.is_array() || value.size() != 2 || !value[1].is_number_integer())
        return std::nullopt;
    if (value[0].is_string()) return value[0].get<std::string>();
    if (value[0].is_number_integer()) return value[0].dump();
    return std::nullopt;
}

// The API graph: its nodes in the order of its text, and each node's inputs by id (a graph
// may have many nodes; looking one up must not walk them all).
struct Node {
    std::string id;
    const Json* node;
    const Json* inputs;  // null when it has none
};
struct Graph {
    std::vector<Node> nodes;
    std::unordered_map<std::string, const Json*> inputs;
};

Graph graph_of(const Document& document) {
    Graph graph;
    for (const std::string& id : document.keys({})) {
        const Json* node = member(&document.value, id);
        const Json* inputs = member(node, "inputs");
        if (inputs != nullptr && !inputs->is_object()) inputs = nullptr;
        graph.nodes.push_back({id, node, inputs});
        graph.inputs.emplace(id, inputs);
    }
    return graph;
}

const Json* node_inputs(const Graph& graph, const std::string& id) {
    const auto found = graph.inputs.find(id);
    return found == graph.inputs.end() ? nullptr : found->second;
}

// A scalar value, followed through links to the node that holds it (an input of the same
// name, or a primitive node's "value").
const Json* resolve_scalar(const Graph& graph, const Json* value, std::string_view key) {
    for (int hop = 0; value != nullptr && hop < 8; ++hop) {
        if (is_scalar(*value)) return value;
        const auto target = link_target(*value);
        if (!target) return nullptr;
        const Json* next = node_inputs(graph, *target);
        value = member(next, key);
        for (const char* name : {"value", "seed", "noise_seed", "int", "float", "string", "text"})
            if (value == nullptr) value = member(next, name);
    }
    return nullptr;
}

const Json* scalar_input(const Graph& graph, const Json* inputs, std::string_view key) {
    return resolve_scalar(graph, member(inputs, key), key);
}

// The input `key` of the sampler, or of a node it takes its guider, noise, sampler or sigmas
// from (samplers built of parts keep their settings there).
const Json* sampler_input(const Graph& graph, const Json* sampler, std::string_view key) {
    if (const Json* own = member(sampler, key)) return own;
    for (const char* part : {"guider", "noise", "sampler", "sigmas"}) {
        const Json* link = member(sampler, part);
        const auto target = link != nullptr ? link_target(*link) : std::nullopt;
        if (!target) continue;
        if (const Json* found = member(node_inputs(graph, *target), key)) return found;
    }
    return nullptr;
}

std::optional<std::string> sampler_scalar(const Graph& graph, const Json* sampler,
                                          std::string_view key) {
    const Json* value = resolve_scalar(graph, sampler_input(graph, sampler, key), key);
    if (value == nullptr) return std::nullopt;
    return scalar_text(*value);
}

constexpr std::string_view text_inputs[] = {"text", "text_g", "text_l"};

bool is_text_node(const Json* inputs) {
    return std::ranges::any_of(text_inputs, [&](std::string_view k) { return member(inputs, k); });
}

// Marks the text nodes whose conditioning reaches node `id`, following every input that can
// carry conditioning; `side` ("positive", "negative") picks that input where a node has both.
void find_text_nodes(const Graph& graph, const std::string& id, std::string_view side,
                     std::set<std::string>& visited, std::set<std::string>& found, int depth = 0) {
    static const std::set<std::string_view> not_conditioning = {
        "model",       "clip",          "vae",        "samples",     "latent_image",       "latent",
        "image",       "images",        "pixels",     "control_net", "clip_vision_output", "mask",
        "style_model", "upscale_model", "clip_vision"};
    // Bounded: a hostile graph may chain its nodes deep enough to exhaust the stack.
    if (depth > 256 || visited.size() > 10000 || !visited.insert(id).second) return;
    const Json* inputs = node_inputs(graph, id);
    if (inputs == nullptr) return;
    if (is_text_node(inputs)) {
        found.insert(id);
        return;
    }
    for (const auto& [name, value] : inputs->items()) {
        if (not_conditioning.contains(name)) continue;
        if ((name == "positive" || name == "negative") && name != side) continue;
        if (const auto target = link_target(value))
            find_text_nodes(graph, *target, side, visited, found, depth + 1);
    }
}

// The texts of the nodes that feed the sampler's `side`, in the order of the graph.
std::optional<std::string> conditioning_text(const Graph& graph, const Json* sampler,
                                             std::string_view side) {
    const Json* link = sampler_input(graph, sampler, side);
    if (link == nullptr) link = sampler_input(graph, sampler, "conditioning");
    const auto start = link != nullptr ? link_target(*link) : std::nullopt;
    if (!start) return std::nullopt;
    std::set<std::string> visited, found;
    find_text_nodes(graph, *start, side, visited, found);
    std::vector<std::string> parts;
    for (const auto& [id, node, inputs] : graph.nodes) {
        if (!found.contains(id)) continue;
        for (const std::string_view key : text_inputs) {
            const Json* value = scalar_input(graph, inputs, key);
            if (value == nullptr || !value->is_string()) continue;
            auto text = prompt_text(value->get_ref<const std::string&>());
            if (text && std::ranges::find(parts, *text) == parts.end())
                parts.push_back(std::move(*text));
        }
    }
    if (parts.empty()) return std::nullopt;
    std::string joined = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) joined += "\n" + parts[i];
    return joined;
}

// The checkpoint the sampler's model comes from, through LoRA loaders and the like.
std::optional<std::string> checkpoint(const Graph& graph, const Json* sampler) {
    const Json* link = sampler_input(graph, sampler, "model");
    for (int hop = 0; link != nullptr && hop < 64; ++hop) {
        const auto target = link_target(*link);
        if (!target) return std::nullopt;
        const Json* inputs = node_inputs(graph, *target);
        for (const char* key : {"ckpt_name", "unet_name"}) {
            const Json* name = scalar_input(graph, inputs, key);
            if (name != nullptr && name->is_string()) return name->get<std::string>();
        }
        link = member(inputs, "model");
    }
    return std::nullopt;
}

bool is_sampler(const Json& node) {
    const auto type = string_of(member(&node, "class_type"));
    const Json* inputs = member(&node, "inputs");
    return type && type->find("Sampler") != std::string::npos &&
           (member(inputs, "positive") != nullptr || member(inputs, "guider") != nullptr);
}

// Numeric ids compare as numbers ("3" before "24").
bool numerically_before(const std::string& a, const std::string& b) {
    const std::string_view x =
        std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view y =
        std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// The API graph from a "prompt" text, or from an EXIF text "prompt:{...}" (any letter case).
std::optional<Document> comfyui_graph(const Texts& texts) {
    for (const PictureText& text : texts) {
        if (!text.sound) continue;
        std::string_view json;
        if (text.keyword == "prompt") {
            json = text.text;
        } else if (text.keyword.starts_with("exif:")) {
            const std::string_view value = text.text;
            if (value.size() < 7) continue;
            std::string head(value.substr(0, 6));
            std::ranges::transform(head, head.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
            if (head != "prompt") continue;
            const std::size_t colon = value.find_first_not_of(' ', 6);
            if (colon == std::string_view::npos || value[colon] != ':') continue;
            json = value.substr(colon + 1);
        } else {
            continue;
        }
        auto graph = parse_json(json);
        if (!graph || !graph->value.is_object()) continue;
        const bool has_nodes = std::ranges::any_of(graph->value, [](const Json& node) {
            return string_of(member(&node, "class_type")).has_value();
        });
        if (has_nodes) return graph;
    }
    return std::nullopt;
}

bool read_comfyui(const Texts& texts, ImageInfo& info) {
    const auto document = comfyui_graph(texts);
    if (!document) return false;
    info.generator = "comfyui";
    const Graph graph = graph_of(*document);
    std::vector<std::string> samplers;
    for (const Node& node : graph.nodes)
        if (is_sampler(*node.node)) samplers.push_back(node.id);
    if (samplers.empty()) return true;
    std::string chosen = samplers.front();
    if (std::ranges::all_of(samplers, [](const std::string& id) { return is_digits(id); }))
        chosen = *std::ranges::min_element(samplers, numerically_before);

    const Json* sampler = node_inputs(graph, chosen);
    info.prompt = conditioning_text(graph, sampler, "positive");
    info.negative_prompt = conditioning_text(graph, sampler, "negative");
    info.model = checkpoint(graph, sampler);
    for (const char* key : {"seed", "noise_seed"}) {
        const auto seed = sampler_scalar(graph, sampler, key);
        if (!info.seed && seed && is_digits(*seed)) info.seed = seed;
    }
    if (const auto steps = sampler_scalar(graph, sampler, "steps"))
        info.steps = integer_from(*steps);
    if (const auto cfg = sampler_scalar(graph, sampler, "cfg")) info.cfg_scale = number_from(*cfg);
    info.sampler = sampler_scalar(graph, sampler, "sampler_name");
    // The sampler's own settings; of its links only those that lead to a setting's value.
    static const std::set<std::string_view> linked_settings = {
        "seed", "noise_seed", "steps", "cfg", "sampler_name", "scheduler", "denoise"};
    for (const std::string& key : document->keys({chosen, "inputs"})) {
        if (!is_scalar(*member(sampler, key)) && !linked_settings.contains(key)) continue;
        if (const auto text = sampler_scalar(graph, sampler, key))
            info.settings.emplace_back(key, *text);
    }
    return true;
}

// ---- NovelAI ----

bool starts_novelai(const PictureText* software) {
    return software != nullptr && software->text.starts_with("NovelAI");
}

bool read_novelai(const Texts& all, ImageInfo& info) {
    const Texts* texts = &all;
    Texts envelope_texts;
    if (!starts_novelai(find_text(all, "Software"))) {
        // WebP: the same texts as one JSON object in the UserComment.
        const PictureText* comment = find_text(all, "exif:UserComment");
        const auto envelope = comment ? parse_json(comment->text) : std::nullopt;
        if (!envelope || !member(&envelope->value, "Comment")) return false;
        for (const auto& [key, value] : envelope->value.items())
            if (value.is_string()) envelope_texts.push_back({key, value.get<std::string>()});
        texts = &envelope_texts;
        if (!starts_novelai(find_text(*texts, "Software"))) {
            const PictureText* inner = find_text(*texts, "Comment");
            const auto parameters = inner ? parse_json(inner->text) : std::nullopt;
            if (!parameters || !member(&parameters->value, "uc")) return false;
        }
    }
    info.generator = "novelai";
    if (const PictureText* description = find_text(*texts, "Description"))
        info.prompt = prompt_text(description->text);
    if (const PictureText* source = find_text(*texts, "Source")) info.model = source->text;
    const PictureText* comment = find_text(*texts, "Comment");
    const auto parameters = comment ? parse_json(comment->text) : std::nullopt;
    if (!parameters || !parameters->value.is_object()) return true;
    const Json* p = &parameters->value;
    if (!info.prompt) {
        if (const auto prompt = string_of(member(p, "prompt"))) info.prompt = prompt_text(*prompt);
    }
    auto negative = string_of(member(p, "uc"));
    if (!negative)
        negative =
            string_of(member(member(member(p, "v4_negative_prompt"), "caption"), "base_caption"));
    if (negative) info.negative_prompt = prompt_text(*negative);
    info.seed = digits_of(member(p, "seed"));
    info.steps = integer_of(member(p, "steps"));
    info.cfg_scale = number_of(member(p, "scale"));
    info.sampler = string_of(member(p, "sampler"));
    for (const std::string& key : parameters->keys({})) {
        const Json& value = *member(p, key);
        if (key != "prompt" && key != "uc" && is_scalar(value))
            info.settings.emplace_back(key, scalar_text(value));
    }
    return true;
}

// ---- InvokeAI ----

bool read_invokeai(const Texts& texts, ImageInfo& info) {
    const PictureText* text = find_text(texts, "invokeai_metadata");
    const auto metadata = text ? parse_json(text->text) : std::nullopt;
    if (!metadata || !metadata->value.is_object()) return false;
    const Json* m = &metadata->value;
    info.generator = "invokeai";
    if (const auto prompt = string_of(member(m, "positive_prompt")))
        info.prompt = prompt_text(*prompt);
    if (const auto prompt = string_of(member(m, "negative_prompt")))
        info.negative_prompt = prompt_text(*prompt);
    info.seed = digits_of(member(m, "seed"));
    info.steps = integer_of(member(m, "steps"));
    info.cfg_scale = number_of(member(m, "cfg_scale"));
    info.sampler = string_of(member(m, "scheduler"));
    const Json* model = member(m, "model");
    info.model = string_of(member(model, "name"));
    if (!info.model) info.model = string_of(member(model, "model_name"));  // older versions
    if (!info.model) info.model = string_of(model);
    for (const std::string& key : metadata->keys({})) {
        const Json& value = *member(m, key);
        if (key == "positive_prompt" || key == "negative_prompt") continue;
        if (is_scalar(value))
            info.settings.emplace_back(key, scalar_text(value));
        else if (key == "model" && info.model)
            info.settings.emplace_back(key, *info.model);
    }
    return true;
}

}  // namespace

void read_generation_data(const std::vector<PictureText>& texts, ImageInfo& info) {
    if (read_novelai(texts, info) || read_invokeai(texts, info) || read_comfyui(texts, info))
        return;
    for (const char* keyword : {"parameters", "exif:UserComment"}) {
        if (const PictureText* text = find_text(texts, keyword);
            text && read_a1111(text->text, info))
            return;
    }
}

}  // namespace quorivane
