// ComfyUI: the API graph of the workflow that made the picture, as JSON (a PNG's "prompt"
// text, "prompt:" and the graph in an EXIF text, or the EXIF UserComment holding the graph or
// an object of it and the workflow). The data is read from the sampler and
// from the nodes its inputs link to: texts, checkpoint loaders, primitives.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/generators/generator.hpp"
#include "library/generators/reading.hpp"
#include "library/json.hpp"

namespace quorivane::generators {
namespace {

// The node id a link ([id, output]) points at.
std::optional<std::string> link_target(const nlohmann::json& value) {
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
    const nlohmann::json* node;
    const nlohmann::json* inputs;  // null when it has none
};
struct Graph {
    std::vector<Node> nodes;
    std::unordered_map<std::string, const nlohmann::json*> inputs;
};

Graph graph_of(const JsonDocument& document) {
    Graph graph;
    for (const std::string& id : document.keys({})) {
        const nlohmann::json* node = member(&document.value, id);
        const nlohmann::json* inputs = member(node, "inputs");
        if (inputs != nullptr && !inputs->is_object()) inputs = nullptr;
        graph.nodes.push_back({id, node, inputs});
        graph.inputs.emplace(id, inputs);
    }
    return graph;
}

const nlohmann::json* node_inputs(const Graph& graph, const std::string& id) {
    const auto found = graph.inputs.find(id);
    return found == graph.inputs.end() ? nullptr : found->second;
}

// A scalar value, followed through links to the node that holds it (an input of the same
// name, or a primitive node's "value").
const nlohmann::json* resolve_scalar(const Graph& graph, const nlohmann::json* value,
                                     std::string_view key) {
    for (int hop = 0; value != nullptr && hop < 8; ++hop) {
        if (is_scalar(*value)) return value;
        const auto target = link_target(*value);
        if (!target) return nullptr;
        const nlohmann::json* next = node_inputs(graph, *target);
        value = member(next, key);
        for (const char* name : {"value", "seed", "noise_seed", "int", "float", "string", "text"})
            if (value == nullptr) value = member(next, name);
    }
    return nullptr;
}

const nlohmann::json* scalar_input(const Graph& graph, const nlohmann::json* inputs,
                                   std::string_view key) {
    return resolve_scalar(graph, member(inputs, key), key);
}

// The input `key` of the sampler, or of a node it takes its guider, noise, sampler or sigmas
// from (samplers built of parts keep their settings there).
const nlohmann::json* sampler_input(const Graph& graph, const nlohmann::json* sampler,
                                    std::string_view key) {
    if (const nlohmann::json* own = member(sampler, key)) return own;
    for (const char* part : {"guider", "noise", "sampler", "sigmas"}) {
        const nlohmann::json* link = member(sampler, part);
        const auto target = link != nullptr ? link_target(*link) : std::nullopt;
        if (!target) continue;
        if (const nlohmann::json* found = member(node_inputs(graph, *target), key)) return found;
    }
    return nullptr;
}

std::optional<std::string> sampler_scalar(const Graph& graph, const nlohmann::json* sampler,
                                          std::string_view key) {
    const nlohmann::json* value = resolve_scalar(graph, sampler_input(graph, sampler, key), key);
    if (value == nullptr) return std::nullopt;
    return scalar_text(*value);
}

constexpr std::string_view text_inputs[] = {"text", "text_g", "text_l"};

bool is_text_node(const nlohmann::json* inputs) {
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
    const nlohmann::json* inputs = node_inputs(graph, id);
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
std::optional<std::string> conditioning_text(const Graph& graph, const nlohmann::json* sampler,
                                             std::string_view side) {
    const nlohmann::json* link = sampler_input(graph, sampler, side);
    if (link == nullptr) link = sampler_input(graph, sampler, "conditioning");
    const auto start = link != nullptr ? link_target(*link) : std::nullopt;
    if (!start) return std::nullopt;
    std::set<std::string> visited, found;
    find_text_nodes(graph, *start, side, visited, found);
    std::vector<std::string> parts;
    for (const auto& [id, node, inputs] : graph.nodes) {
        if (!found.contains(id)) continue;
        for (const std::string_view key : text_inputs) {
            const nlohmann::json* value = scalar_input(graph, inputs, key);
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
std::optional<std::string> checkpoint(const Graph& graph, const nlohmann::json* sampler) {
    const nlohmann::json* link = sampler_input(graph, sampler, "model");
    for (int hop = 0; link != nullptr && hop < 64; ++hop) {
        const auto target = link_target(*link);
        if (!target) return std::nullopt;
        const nlohmann::json* inputs = node_inputs(graph, *target);
        for (const char* key : {"ckpt_name", "unet_name"}) {
            const nlohmann::json* name = scalar_input(graph, inputs, key);
            if (name != nullptr && name->is_string()) return name->get<std::string>();
        }
        link = member(inputs, "model");
    }
    return std::nullopt;
}

bool is_sampler(const nlohmann::json& node) {
    const auto type = string_of(member(&node, "class_type"));
    const nlohmann::json* inputs = member(&node, "inputs");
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

bool has_nodes(const nlohmann::json& graph) {
    return graph.is_object() && std::ranges::any_of(graph, [](const nlohmann::json& node) {
               return string_of(member(&node, "class_type")).has_value();
           });
}

// The text of the value of the top object's member `key` in the JSON text `text` (which
// parsed), or nothing: its keys keep the order written, which parsing the whole would lose.
std::optional<std::string_view> member_text(std::string_view text, std::string_view key) {
    const std::size_t top = text.find('{');
    if (top == std::string_view::npos) return std::nullopt;
    int depth = 0;
    bool expect_key = false;
    for (std::size_t i = top; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size()) return std::nullopt;
            if (depth == 1 && expect_key && text.substr(i + 1, end - i - 1) == key) {
                std::size_t value = text.find_first_not_of(" \t\r\n", end + 1);
                if (value == std::string_view::npos || text[value] != ':') return std::nullopt;
                value = text.find_first_not_of(" \t\r\n", value + 1);
                if (value == std::string_view::npos) return std::nullopt;
                // The value runs to the ',' or '}' that closes it at this depth.
                int inner = 0;
                for (std::size_t j = value; j < text.size(); ++j) {
                    const char d = text[j];
                    if (d == '"') {
                        for (++j; j < text.size() && text[j] != '"';) j += text[j] == '\\' ? 2 : 1;
                    } else if (d == '{' || d == '[') {
                        ++inner;
                    } else if (d == '}' || d == ']' || d == ',') {
                        if (inner == 0) return text.substr(value, j - value);
                        if (d != ',') --inner;
                    }
                }
                return std::nullopt;
            }
            expect_key = false;
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
            expect_key = c == '{' && depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expect_key = true;
        }
    }
    return std::nullopt;
}

// The API graph of a JSON text: the graph itself, or an object whose "prompt" is the graph
// or its JSON text (what some save nodes and picture sites keep beside the "workflow").
std::optional<JsonDocument> graph_in(std::string_view text) {
    auto document = read_json_document(text);
    if (!document || has_nodes(document->value)) return document;
    const nlohmann::json* prompt = member(&document->value, "prompt");
    std::optional<JsonDocument> inner;
    if (prompt != nullptr && prompt->is_string()) {
        inner = read_json_document(prompt->get_ref<const std::string&>());
    } else if (prompt != nullptr && prompt->is_object()) {
        if (const auto part = member_text(text, "prompt")) inner = read_json_document(*part);
    }
    if (inner && has_nodes(inner->value)) return inner;
    return std::nullopt;
}

// The API graph from a "prompt" text, from an EXIF text "prompt:{...}" (any letter case), or
// from the EXIF UserComment holding it as JSON.
std::optional<JsonDocument> comfyui_graph(const std::vector<PictureText>& texts) {
    for (const PictureText& text : texts) {
        if (!text.sound) continue;
        std::string_view graph_text;
        if (text.keyword == "prompt") {
            graph_text = text.text;
        } else if (text.keyword == "exif:UserComment" && trim(text.text).starts_with('{')) {
            if (auto graph = graph_in(text.text)) return graph;
            continue;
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
            graph_text = value.substr(colon + 1);
        } else {
            continue;
        }
        auto graph = read_json_document(graph_text);
        if (graph && has_nodes(graph->value)) return graph;
    }
    return std::nullopt;
}

std::optional<GenerationData> read_comfyui(const std::vector<PictureText>& texts) {
    const auto document = comfyui_graph(texts);
    if (!document) return std::nullopt;
    GenerationData info;
    const Graph graph = graph_of(*document);
    std::vector<std::string> samplers;
    for (const Node& node : graph.nodes)
        if (is_sampler(*node.node)) samplers.push_back(node.id);
    if (samplers.empty()) return info;
    std::string chosen = samplers.front();
    if (std::ranges::all_of(samplers, [](const std::string& id) { return is_digits(id); }))
        chosen = *std::ranges::min_element(samplers, numerically_before);

    const nlohmann::json* sampler = node_inputs(graph, chosen);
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
    return info;
}

}  // namespace

extern const GeneratorReader comfyui{"comfyui", read_comfyui};

}  // namespace quorivane::generators
