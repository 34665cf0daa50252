// ComfyUI: the API graph of the workflow that made the picture, as JSON (a PNG's "prompt"
// text, "prompt:" and the graph in an EXIF text, or the EXIF UserComment holding the graph or
// an object of it and the workflow). The data is read from the sampler and
// from the nodes its inputs link to: texts, checkpoint loaders, primitives.
//
// The graph is walked as simdjson parsed it, without building nlohmann's values of nodes the
// sampler never reaches (most of the time a reading takes). A text simdjson refuses or reads
// otherwise, or whose graph names a node twice, is read by nlohmann as `read_json_document`
// reads it; both walks are the same code, over either kind of value.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/generators/generator.hpp"
#include "library/generators/reading.hpp"
#include "library/json.hpp"
#include "library/json_quick.hpp"

namespace quorivane::generators {
namespace {

// A value of nlohmann's reading: null when none.
using NValue = const nlohmann::json*;

// A value of simdjson's reading, or none.
struct SValue {
    simdjson::dom::element value;
    bool present = false;
};

bool present(NValue value) { return value != nullptr; }
bool present(const SValue& value) { return value.present; }

bool is_object(const SValue& value) { return value.present && value.value.is_object(); }

NValue member_of(NValue object, std::string_view key) { return member(object, key); }
// The last member of that name, as nlohmann keeps the last value of a key written twice.
SValue member_of(const SValue& object, std::string_view key) {
    SValue found;
    if (!is_object(object)) return found;
    for (const auto field : simdjson::dom::object(object.value))
        if (field.key == key) found = {field.value, true};
    return found;
}

std::optional<std::string_view> string_in(NValue value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get_ref<const std::string&>();
}
std::optional<std::string_view> string_in(const SValue& value) {
    if (!value.present || !value.value.is_string()) return std::nullopt;
    return std::string_view(value.value);
}

bool is_scalar_value(NValue value) { return value != nullptr && is_scalar(*value); }
bool is_scalar_value(const SValue& value) {
    if (!value.present) return false;
    const auto type = value.value.type();
    return type != simdjson::dom::element_type::OBJECT &&
           type != simdjson::dom::element_type::ARRAY &&
           type != simdjson::dom::element_type::NULL_VALUE;
}

// A string as it is; a number or boolean as JSON writes it (as nlohmann writes it, of the
// same value its reading would hold).
std::string scalar_of(NValue value) { return scalar_text(*value); }
std::string scalar_of(const SValue& value) {
    using type = simdjson::dom::element_type;
    switch (value.value.type()) {
        case type::STRING:
            return std::string(std::string_view(value.value));
        case type::INT64:
            return std::to_string(std::int64_t(value.value));
        case type::UINT64:
            return std::to_string(std::uint64_t(value.value));
        case type::DOUBLE:
            return scalar_text(nlohmann::json(double(value.value)));
        case type::BOOL:
            return bool(value.value) ? "true" : "false";
        default:
            return {};
    }
}

// The node id a link ([id, output]) points at.
std::optional<std::string> link_target(NValue value) {
    if (value == nullptr || !value->is_array() || value->size() != 2 ||
        !(*value)[1].is_number_integer())
        return std::nullopt;
    if ((*value)[0].is_string()) return (*value)[0].get<std::string>();
    if ((*value)[0].is_number_integer()) return (*value)[0].dump();
    return std::nullopt;
}
std::optional<std::string> link_target(const SValue& value) {
    using type = simdjson::dom::element_type;
    if (!value.present || !value.value.is_array()) return std::nullopt;
    simdjson::dom::element items[2];
    std::size_t count = 0;
    for (const simdjson::dom::element item : simdjson::dom::array(value.value)) {
        if (count == 2) return std::nullopt;
        items[count++] = item;
    }
    const auto is_integer = [](simdjson::dom::element item) {
        return item.type() == type::INT64 || item.type() == type::UINT64;
    };
    if (count != 2 || !is_integer(items[1])) return std::nullopt;
    if (items[0].is_string()) return std::string(std::string_view(items[0]));
    if (is_integer(items[0])) return scalar_of(SValue{items[0], true});
    return std::nullopt;
}

// Calls `visit(name, value)` for each member of an object in the order of their names, each
// name once with its last value (the order and values of nlohmann's object).
template <class Visit>
void each_member_by_name(NValue object, Visit visit) {
    for (const auto& [name, value] : object->items()) visit(std::string_view(name), &value);
}
template <class Visit>
void each_member_by_name(const SValue& object, Visit visit) {
    std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
    for (const auto field : simdjson::dom::object(object.value))
        members.emplace_back(field.key, field.value);
    std::ranges::stable_sort(members, {},
                             &std::pair<std::string_view, simdjson::dom::element>::first);
    for (std::size_t i = 0; i < members.size(); ++i)
        if (i + 1 == members.size() || members[i + 1].first != members[i].first)
            visit(members[i].first, SValue{members[i].second, true});
}

// The API graph: its nodes in the order of its text, and each node's inputs by id (a graph
// may have many nodes; looking one up must not walk them all).
template <class Value>
struct Node {
    std::string id;
    Value node;
    Value inputs;  // none when it has none
};
template <class Value>
struct Graph {
    std::vector<Node<Value>> nodes;
    std::unordered_map<std::string, Value> inputs;
};

Graph<NValue> graph_of(const JsonDocument& document) {
    Graph<NValue> graph;
    for (const std::string& id : document.keys({})) {
        const NValue node = member(&document.value, id);
        NValue inputs = member(node, "inputs");
        if (inputs != nullptr && !inputs->is_object()) inputs = nullptr;
        graph.nodes.push_back({id, node, inputs});
        graph.inputs.emplace(id, inputs);
    }
    return graph;
}

// Nothing when the graph names a node twice (nlohmann's reading keeps the last at the
// first's place, and the keys of both; such a text is left to it).
std::optional<Graph<SValue>> graph_of(const SValue& root) {
    Graph<SValue> graph;
    for (const auto field : simdjson::dom::object(root.value)) {
        const SValue node{field.value, true};
        SValue inputs = member_of(node, "inputs");
        if (!is_object(inputs)) inputs = {};
        std::string id(field.key);
        if (!graph.inputs.emplace(id, inputs).second) return std::nullopt;
        graph.nodes.push_back({std::move(id), node, inputs});
    }
    return graph;
}

template <class Value>
Value node_inputs(const Graph<Value>& graph, const std::string& id) {
    const auto found = graph.inputs.find(id);
    return found == graph.inputs.end() ? Value{} : found->second;
}

// A scalar value, followed through links to the node that holds it (an input of the same
// name, or a primitive node's "value").
template <class Value>
Value resolve_scalar(const Graph<Value>& graph, Value value, std::string_view key) {
    for (int hop = 0; present(value) && hop < 8; ++hop) {
        if (is_scalar_value(value)) return value;
        const auto target = link_target(value);
        if (!target) return {};
        const Value next = node_inputs(graph, *target);
        value = member_of(next, key);
        for (const char* name : {"value", "seed", "noise_seed", "int", "float", "string", "text"})
            if (!present(value)) value = member_of(next, name);
    }
    return {};
}

template <class Value>
Value scalar_input(const Graph<Value>& graph, const Value& inputs, std::string_view key) {
    return resolve_scalar(graph, member_of(inputs, key), key);
}

// The input `key` of the sampler, or of a node it takes its guider, noise, sampler or sigmas
// from (samplers built of parts keep their settings there).
template <class Value>
Value sampler_input(const Graph<Value>& graph, const Value& sampler, std::string_view key) {
    if (const Value own = member_of(sampler, key); present(own)) return own;
    for (const char* part : {"guider", "noise", "sampler", "sigmas"}) {
        const auto target = link_target(member_of(sampler, part));
        if (!target) continue;
        if (const Value found = member_of(node_inputs(graph, *target), key); present(found))
            return found;
    }
    return {};
}

template <class Value>
std::optional<std::string> sampler_scalar(const Graph<Value>& graph, const Value& sampler,
                                          std::string_view key) {
    const Value value = resolve_scalar(graph, sampler_input(graph, sampler, key), key);
    if (!present(value)) return std::nullopt;
    return scalar_of(value);
}

constexpr std::string_view text_inputs[] = {"text", "text_g", "text_l"};

template <class Value>
bool is_text_node(const Value& inputs) {
    return std::ranges::any_of(text_inputs,
                               [&](std::string_view k) { return present(member_of(inputs, k)); });
}

// Marks the text nodes whose conditioning reaches node `id`, following every input that can
// carry conditioning; `side` ("positive", "negative") picks that input where a node has both.
template <class Value>
void find_text_nodes(const Graph<Value>& graph, const std::string& id, std::string_view side,
                     std::set<std::string>& visited, std::set<std::string>& found, int depth = 0) {
    static const std::set<std::string_view> not_conditioning = {
        "model",       "clip",          "vae",        "samples",     "latent_image",       "latent",
        "image",       "images",        "pixels",     "control_net", "clip_vision_output", "mask",
        "style_model", "upscale_model", "clip_vision"};
    // Bounded: a hostile graph may chain its nodes deep enough to exhaust the stack.
    if (depth > 256 || visited.size() > 10000 || !visited.insert(id).second) return;
    const Value inputs = node_inputs(graph, id);
    if (!present(inputs)) return;
    if (is_text_node(inputs)) {
        found.insert(id);
        return;
    }
    each_member_by_name(inputs, [&](std::string_view name, const Value& value) {
        if (not_conditioning.contains(name)) return;
        if ((name == "positive" || name == "negative") && name != side) return;
        if (const auto target = link_target(value))
            find_text_nodes(graph, *target, side, visited, found, depth + 1);
    });
}

// The texts of the nodes that feed the sampler's `side`, in the order of the graph.
template <class Value>
std::optional<std::string> conditioning_text(const Graph<Value>& graph, const Value& sampler,
                                             std::string_view side) {
    Value link = sampler_input(graph, sampler, side);
    if (!present(link)) link = sampler_input(graph, sampler, "conditioning");
    const auto start = link_target(link);
    if (!start) return std::nullopt;
    std::set<std::string> visited, found;
    find_text_nodes(graph, *start, side, visited, found);
    std::vector<std::string> parts;
    for (const auto& [id, node, inputs] : graph.nodes) {
        if (!found.contains(id)) continue;
        for (const std::string_view key : text_inputs) {
            const auto value = string_in(scalar_input(graph, inputs, key));
            if (!value) continue;
            auto text = prompt_text(*value);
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
template <class Value>
std::optional<std::string> checkpoint(const Graph<Value>& graph, const Value& sampler) {
    Value link = sampler_input(graph, sampler, "model");
    for (int hop = 0; present(link) && hop < 64; ++hop) {
        const auto target = link_target(link);
        if (!target) return std::nullopt;
        const Value inputs = node_inputs(graph, *target);
        for (const char* key : {"ckpt_name", "unet_name"})
            if (const auto name = string_in(scalar_input(graph, inputs, key)))
                return std::string(*name);
        link = member_of(inputs, "model");
    }
    return std::nullopt;
}

template <class Value>
bool is_sampler(const Value& node) {
    const auto type = string_in(member_of(node, "class_type"));
    const Value inputs = member_of(node, "inputs");
    return type && type->find("Sampler") != std::string_view::npos &&
           (present(member_of(inputs, "positive")) || present(member_of(inputs, "guider")));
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
// Of every member, names written twice too: when one of those is a node the graph is left to
// nlohmann's reading, which tells.
bool has_nodes(const SValue& graph) {
    if (!is_object(graph)) return false;
    for (const auto field : simdjson::dom::object(graph.value))
        if (string_in(member_of(SValue{field.value, true}, "class_type"))) return true;
    return false;
}

// The data of the graph: its sampler (the one of the lowest numeric id, else the first in
// the text) and what it reaches. `input_names(id)` lists the names of node `id`'s inputs in
// the order of the text.
template <class Value, class InputNames>
GenerationData read_graph(const Graph<Value>& graph, InputNames input_names) {
    GenerationData info;
    std::vector<std::string> samplers;
    for (const auto& node : graph.nodes)
        if (is_sampler(node.node)) samplers.push_back(node.id);
    if (samplers.empty()) return info;
    std::string chosen = samplers.front();
    if (std::ranges::all_of(samplers, [](const std::string& id) { return is_digits(id); }))
        chosen = *std::ranges::min_element(samplers, numerically_before);

    const Value sampler = node_inputs(graph, chosen);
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
    for (const std::string& key : input_names(chosen)) {
        const Value own = member_of(sampler, key);
        // A name of an "inputs" written twice in the node may be in the first one only.
        if (!present(own)) continue;
        if (!is_scalar_value(own) && !linked_settings.contains(key)) continue;
        if (const auto text = sampler_scalar(graph, sampler, key))
            info.settings.emplace_back(key, *text);
    }
    return info;
}

GenerationData read_graph(const JsonDocument& document) {
    return read_graph(graph_of(document), [&](const std::string& id) {
        return document.keys({id, "inputs"});
    });
}

// Nothing when the graph is left to nlohmann's reading.
std::optional<GenerationData> read_graph(const SValue& root) {
    const auto graph = graph_of(root);
    if (!graph) return std::nullopt;
    return read_graph(*graph, [&](const std::string& id) {
        // The names of every "inputs" object of the node, each once at its first place, as
        // nlohmann's reading notes them.
        std::vector<std::string> names;
        const SValue node = std::ranges::find(graph->nodes, id, &Node<SValue>::id)->node;
        if (!is_object(node)) return names;
        for (const auto field : simdjson::dom::object(node.value)) {
            if (field.key != "inputs" || !field.value.is_object()) continue;
            for (const auto input : simdjson::dom::object(field.value))
                if (std::ranges::find(names, input.key) == names.end())
                    names.emplace_back(input.key);
        }
        return names;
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

// The graph of a JSON text read: simdjson's walk, or nlohmann's when simdjson refuses the
// text or the graph names a node twice; nothing when the text holds no graph.
std::optional<GenerationData> read_graph_text(std::string_view text) {
    {
        QuickJson reading;
        if (const auto root = reading.read(text)) {
            const SValue graph{*root, true};
            if (!has_nodes(graph)) return std::nullopt;
            if (auto info = read_graph(graph)) return info;
        }
    }
    const auto document = read_json_document_thoroughly(text);
    if (!document || !has_nodes(document->value)) return std::nullopt;
    return read_graph(*document);
}

// The graph in a UserComment's JSON: the graph itself, or an object whose "prompt" is the
// graph or its JSON text (what some save nodes and picture sites keep beside the "workflow").
std::optional<GenerationData> read_graph_in(const PictureText& text) {
    const JsonDocument* document = json_document(text);
    if (document == nullptr) return std::nullopt;
    if (has_nodes(document->value)) return read_graph(*document);
    const nlohmann::json* prompt = member(&document->value, "prompt");
    std::optional<std::string_view> inner;
    if (prompt != nullptr && prompt->is_string()) {
        inner = prompt->get_ref<const std::string&>();
    } else if (prompt != nullptr && prompt->is_object()) {
        inner = member_text(text.text, "prompt");
    }
    if (!inner) return std::nullopt;
    return read_graph_text(*inner);
}

// The graph from a "prompt" text, from an EXIF text "prompt:{...}" (any letter case), or from
// the EXIF UserComment holding it as JSON.
std::optional<GenerationData> read_comfyui(const std::vector<PictureText>& texts) {
    for (const PictureText& text : texts) {
        if (!text.sound) continue;
        std::string_view graph_text;
        if (text.keyword == "prompt") {
            graph_text = text.text;
        } else if (text.keyword == "exif:UserComment" && trim(text.text).starts_with('{')) {
            if (auto info = read_graph_in(text)) return info;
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
        if (auto info = read_graph_text(graph_text)) return info;
    }
    return std::nullopt;
}

}  // namespace

extern const GeneratorReader comfyui{"comfyui", read_comfyui};

}  // namespace quorivane::generators
