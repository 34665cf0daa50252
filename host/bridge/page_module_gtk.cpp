// The bridge's page side: a module WebKit loads into the page's process. It gives the page
// its `quorivane` object before any of the page's scripts run and carries each call to the
// window as a user message; the reply settles the call's promise. Events the window sends
// (user messages of their own) go to the page's object in the order they came; those that
// come before the page has a script context are kept here until it has one.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/bridge/page_script.hpp"
#include "host/bridge/wire_format.hpp"

namespace {

using namespace quorivane;

// One call on its way: the page's context and its settle function, kept alive until the
// reply arrives (the page may have been reloaded by then; settling a stale page is harmless).
struct PendingCall {
    JSCValue* settle;
    double id;
};

// The answer's bytes, from the reply itself or from the memory file that came with it, as a
// byte array that the page decodes: one copy here and the page's own UTF-8 decoder are far
// quicker than building a string on this side.
JSCValue* answer_bytes(JSCContext* context, WebKitUserMessage* reply, gboolean& ok) {
    g_autoptr(GVariant) inline_bytes = nullptr;
    g_variant_get(webkit_user_message_get_parameters(reply), bridge_reply_format, &ok,
                  &inline_bytes);
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(inline_bytes, &size, 1);
    GUnixFDList* descriptors = webkit_user_message_get_fd_list(reply);
    const int file = descriptors != nullptr && g_unix_fd_list_get_length(descriptors) == 1
                         ? g_unix_fd_list_get(descriptors, 0, nullptr)
                         : -1;
    void* mapped = MAP_FAILED;
    struct stat info {};
    if (file >= 0 && fstat(file, &info) == 0 && info.st_size > 0) {
        size = static_cast<gsize>(info.st_size);
        mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
        bytes = mapped;
    }
    JSCValue* value = nullptr;
    if (file >= 0 && mapped == MAP_FAILED && size > 0) {
        ok = FALSE;
        value = jsc_value_new_string(context, "The answer could not be read");
    } else {
        value = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
        if (size > 0) std::memcpy(jsc_value_typed_array_get_data(value, nullptr), bytes, size);
    }
    if (mapped != MAP_FAILED) munmap(mapped, size);
    if (file >= 0) close(file);
    return value;
}

void deliver_reply(GObject* page, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    g_autoptr(JSCValue) settle = call->settle;
    g_autoptr(GError) error = nullptr;
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
    JSCContext* context = jsc_value_get_context(settle);
    gboolean ok = FALSE;
    // The window is gone or refused the message when there is no reply.
    g_autoptr(JSCValue) text =
        reply != nullptr
            ? answer_bytes(context, reply, ok)
            : jsc_value_new_string(context, error != nullptr ? error->message : "no reply");
    g_autoptr(JSCValue) settled = jsc_value_function_call(
        settle, G_TYPE_DOUBLE, call->id, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, text, G_TYPE_NONE);
}

struct Bridge {
    WebKitWebPage* page;
    JSCValue* settle = nullptr;   // the current page's settle function
    JSCValue* deliver = nullptr;  // and its event function
    // Events that came before the page had a script context: (name, JSON), in order.
    std::vector<std::pair<std::string, std::string>> early_events{};
    gulong cleared_handler = 0;
};

void deliver_event(JSCValue* deliver, const char* name, const char* json) {
    g_autoptr(JSCValue) result =
        jsc_value_function_call(deliver, G_TYPE_STRING, name, G_TYPE_STRING, json, G_TYPE_NONE);
}

gboolean receive_event(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
    auto* bridge = static_cast<Bridge*>(data);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (std::string_view(webkit_user_message_get_name(message)) != page_event_message_name ||
        parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_event_type)))
        return FALSE;
    const char* name = nullptr;
    const char* json = nullptr;
    g_variant_get(parameters, page_event_read_format, &name, &json);
    if (bridge->deliver != nullptr)
        deliver_event(bridge->deliver, name, json);
    else
        bridge->early_events.emplace_back(name, json);
    return TRUE;
}

void post(double id, const char* command, const char* args, gpointer data) {
    auto* bridge = static_cast<Bridge*>(data);
    if (bridge->settle == nullptr) return;
    GVariant* parameters = g_variant_new(bridge_call_type, command, args);
    webkit_web_page_send_message_to_view(
        bridge->page, webkit_user_message_new(bridge_message_name, parameters), nullptr,
        deliver_reply, new PendingCall{static_cast<JSCValue*>(g_object_ref(bridge->settle)), id});
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer data) {
    auto* bridge = static_cast<Bridge*>(data);
    if (bridge->page != page || !webkit_frame_is_main_frame(frame)) return;
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) post_function =
        jsc_value_new_function(context, nullptr, G_CALLBACK(post), bridge, nullptr, G_TYPE_NONE, 3,
                               G_TYPE_DOUBLE, G_TYPE_STRING, G_TYPE_STRING);
    g_autoptr(JSCValue) install = jsc_context_evaluate(
        context, page_bridge_script.data(), static_cast<gssize>(page_bridge_script.size()));
    g_autoptr(JSCValue) ends =
        jsc_value_function_call(install, JSC_TYPE_VALUE, post_function, G_TYPE_NONE);
    g_clear_object(&bridge->settle);
    g_clear_object(&bridge->deliver);
    bridge->settle = jsc_value_object_get_property(ends, "settle");
    bridge->deliver = jsc_value_object_get_property(ends, "deliver");
    for (const auto& [name, json] : bridge->early_events)
        deliver_event(bridge->deliver, name.c_str(), json.c_str());
    bridge->early_events.clear();
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    // One bridge per page, living as long as the page.
    auto* bridge = new Bridge{.page = page};
    bridge->cleared_handler =
        g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                         G_CALLBACK(window_object_cleared), bridge);
    g_signal_connect(page, "user-message-received", G_CALLBACK(receive_event), bridge);
    g_object_set_data_full(G_OBJECT(page), "quorivane-bridge", bridge, [](gpointer data) {
        auto* gone = static_cast<Bridge*>(data);
        g_signal_handler_disconnect(webkit_script_world_get_default(), gone->cleared_handler);
        g_clear_object(&gone->settle);
        g_clear_object(&gone->deliver);
        delete gone;
    });
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
