#include "host/bridge/endpoint_gtk.hpp"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>
#include <utility>

#include "host/bridge/dispatch.hpp"
#include "host/bridge/wire_format.hpp"
#include "host/main_thread.hpp"
#include "library/descriptor.hpp"
#include "library/files.hpp"

namespace quorivane {
namespace {

// The reply (ok, bytes), with the bytes in a memory file when they are large. Answers
// nothing when the memory file cannot be made.
WebKitUserMessage* reply_message(Reply& reply) {
    if (reply.text.size() <= inline_answer_limit) {
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, reply.text.data(), reply.text.size(), 1);
        return webkit_user_message_new(bridge_message_name,
                                       g_variant_new(bridge_reply_format, reply.ok, bytes));
    }
    const Fd file(memfd_create(answer_file_name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    bool written = file.valid() && write_all(file.get(), reply.text);
    // Sealed, so the page's process may map it without fear of it changing under it.
    written = written && fcntl(file.get(), F_ADD_SEALS, answer_file_seals) == 0;
    g_autoptr(GUnixFDList) descriptors = g_unix_fd_list_new();
    written = written && g_unix_fd_list_append(descriptors, file.get(), nullptr) >= 0;
    return written ? webkit_user_message_new_with_fd_list(
                         bridge_message_name,
                         g_variant_new(bridge_reply_format, reply.ok,
                                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1)),
                         descriptors)
                   : nullptr;
}

// On the main thread, which owns the call's message; takes over the reference to it.
void deliver_reply(WebKitUserMessage* call, Reply& reply) {
    g_autoptr(WebKitUserMessage) message = call;
    WebKitUserMessage* answer = reply_message(reply);
    if (answer == nullptr) {
        Reply failed{false,
                     "The answer could not be handed to the page: " + system_error_text(errno)};
        answer = reply_message(failed);
    }
    webkit_user_message_send_reply(message, answer);
}

gboolean receive_call(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto& endpoint = *static_cast<BridgeEndpoint*>(data);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (std::string_view(webkit_user_message_get_name(message)) != bridge_message_name ||
        parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge_call_type)))
        return FALSE;
    const char* name = nullptr;
    const char* args = nullptr;
    g_variant_get(parameters, bridge_call_read_format, &name, &args);
    g_object_ref(message);
    const auto respond = [message](Reply reply) {
        run_on_main_thread(
            [message, reply = std::move(reply)]() mutable { deliver_reply(message, reply); });
    };
    const bool handled = handle_call(
        command_table(), name, args, endpoint.services,
        [&endpoint](std::function<void()> task) { endpoint.pool.submit(std::move(task)); },
        respond);
    if (!handled) respond({false, not_found_error(name)});
    return TRUE;
}

}  // namespace

void connect_bridge(WebKitWebView* view, BridgeEndpoint& endpoint) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(receive_call), &endpoint);
}

void send_page_event(WebKitWebView* view, std::string_view name, std::string_view json) {
    const std::string event_name(name);
    const std::string value(json);
    // No reply is asked for: WebKit sends the messages to the page's process in order.
    webkit_web_view_send_message_to_page(
        view,
        webkit_user_message_new(page_event_message_name,
                                g_variant_new(page_event_type, event_name.c_str(), value.c_str())),
        nullptr, nullptr, nullptr);
}

}  // namespace quorivane
