// The Linux window shell: one GTK window holding a WebKitGTK view that shows the embedded
// page, serves local pictures for asset URLs and carries the page's command calls.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "host/app_config.hpp"
#include "host/bridge.hpp"
#include "host/command_table.hpp"
#include "host/drops_gtk.hpp"
#include "host/folder_picker_gtk.hpp"
#include "host/page_bridge_protocol.hpp"
#include "host/run.hpp"
#include "host/worker_pool.hpp"
#include "library/asset_url.hpp"
#include "library/files.hpp"
#include "library/settings.hpp"

namespace quorivane {
namespace {

// Start-up ------------------------------------------------------------------------------------

struct AppContext {
    const AppConfig* config;
    std::string bridge_module_folder;
};

std::expected<std::string, std::string> find_bridge_module_folder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("cannot find the executable: " + error.message());
    for (const std::string_view folder : bridge_module_folders) {
        const auto candidate = executable.parent_path() / folder;
        if (std::filesystem::exists(candidate / bridge_module_file, error))
            return std::filesystem::weakly_canonical(candidate, error).string();
    }
    return std::unexpected("the page bridge module " + std::string(bridge_module_file) +
                           " is missing");
}

// Checks that every page file is in the executable and the bridge module is at hand, so a
// broken build or install fails at start rather than with a blank window.
std::expected<AppContext, std::string> build_context() {
    for (const auto& asset : embedded_assets) {
        const std::string path = std::string(embedded_assets_root) + std::string(asset.key);
        if (!g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                                  nullptr))
            return std::unexpected("the embedded page file " + std::string(asset.key) +
                                   " is missing");
    }
    auto module_folder = find_bridge_module_folder();
    if (!module_folder) return std::unexpected(module_folder.error());
    return AppContext{&app_config, std::move(*module_folder)};
}

// Builds the context on a short-lived thread with an 8 MiB stack, as the start-up path
// always has, and waits for it.
std::expected<AppContext, std::string> build_context_on_start_thread() {
    struct Job {
        std::expected<AppContext, std::string> result = std::unexpected("not built");
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u << 20);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Job*>(data)->result = build_context();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) return std::unexpected("the start-up thread cannot be started");
    pthread_join(thread, nullptr);
    return job.result;
}

// The running window ----------------------------------------------------------------------------

struct Shell {
    const AppContext& context;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WorkerPool pool{8};
    AppAccess app{.pick_folder = pick_folder_from_worker};
};

bool has_prefix(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Answers a request with a stream. With `allow_origin` the page may also read it with fetch().
void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, int status,
             std::string_view media_type, std::string_view allow_origin = {}) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    const std::string type(media_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    if (!allow_origin.empty()) {
        // Once headers are given they are the whole header set, so the type goes in too.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", type.c_str());
        soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                    std::string(allow_origin).c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finish_not_found(WebKitURISchemeRequest* request, std::string_view allow_origin = {}) {
    static constexpr std::string_view body = "Not Found";
    GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), body.size(), nullptr);
    respond(request, stream, body.size(), 404, "text/plain; charset=utf-8", allow_origin);
    g_object_unref(stream);
}

// The bridge: every call of the page's bridge object arrives here as a user message.

// A large answer travels in a sealed memory file whose descriptor rides on the reply, so
// its bytes are written once here and read once in the page's process; a small one rides
// in the reply itself.
constexpr std::size_t inline_answer_limit = 64 * 1024;

// The reply (ok, bytes), with the bytes in a memory file when they are large. Answers
// nothing when the memory file cannot be made.
WebKitUserMessage* reply_message(Reply& reply) {
    const char* name = bridge_message_name.data();
    if (reply.text.size() <= inline_answer_limit) {
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, reply.text.data(), reply.text.size(), 1);
        return webkit_user_message_new(name, g_variant_new("(b@ay)", reply.ok, bytes));
    }
    const int file = memfd_create("quorivane-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    bool written = file >= 0;
    for (std::size_t done = 0; written && done < reply.text.size();) {
        const ssize_t n = ::write(file, reply.text.data() + done, reply.text.size() - done);
        written = n > 0 || (n < 0 && errno == EINTR);
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    // Sealed, so the page's process may map it without fear of it changing under it.
    written = written && fcntl(file, F_ADD_SEALS,
                               F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    GUnixFDList* descriptors = g_unix_fd_list_new();
    written = written && g_unix_fd_list_append(descriptors, file, nullptr) >= 0;
    if (file >= 0) ::close(file);
    WebKitUserMessage* message =
        written ? webkit_user_message_new_with_fd_list(
                      name,
                      g_variant_new("(b@ay)", reply.ok,
                                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1)),
                      descriptors)
                : nullptr;
    g_object_unref(descriptors);
    return message;
}

gboolean deliver_reply(gpointer data) {
    std::unique_ptr<std::pair<WebKitUserMessage*, Reply>> pending(
        static_cast<std::pair<WebKitUserMessage*, Reply>*>(data));
    auto& [message, reply] = *pending;
    WebKitUserMessage* answer = reply_message(reply);
    if (answer == nullptr) {
        Reply failed{false,
                     "The answer could not be handed to the page: " + system_error_text(errno)};
        answer = reply_message(failed);
    }
    webkit_user_message_send_reply(message, answer);
    g_object_unref(message);
    return G_SOURCE_REMOVE;
}

gboolean receive_call(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (std::string_view(webkit_user_message_get_name(message)) != bridge_message_name ||
        parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(std::string(bridge_call_type).c_str())))
        return FALSE;
    const char* name = nullptr;
    const char* args = nullptr;
    g_variant_get(parameters, "(&s&s)", &name, &args);
    g_object_ref(message);
    const auto respond = [message](Reply reply) {
        // Back to the main loop, which owns the message.
        g_idle_add_full(G_PRIORITY_DEFAULT, deliver_reply,
                        new std::pair<WebKitUserMessage*, Reply>{message, std::move(reply)},
                        nullptr);
    };
    const bool handled = handle_call(
        command_table(), name, args, shell.app,
        [&shell](std::function<void()> task) { shell.pool.submit(std::move(task)); }, respond);
    if (!handled) respond({false, not_found_error(name)});
    return TRUE;
}

// The page's own scheme: its embedded files.

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    // Only our own view, and only the one host the page lives on.
    if (webkit_uri_scheme_request_get_web_view(request) != shell.view ||
        !has_prefix(uri, std::string(page_origin) + "/")) {
        finish_not_found(request);
        return;
    }
    for (const auto& asset : embedded_assets) {
        if (asset.key != path) continue;
        const std::string resource = std::string(embedded_assets_root) + std::string(asset.key);
        gsize size = 0;
        GInputStream* stream =
            g_resources_open_stream(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, nullptr,
                             nullptr);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                         std::string(asset.media_type).c_str());
        g_object_unref(stream);
        return;
    }
    finish_not_found(request);
}

// Asset URLs: any local file, streamed from disk without blocking the window.

struct AssetLoad {
    WebKitURISchemeRequest* request;
    GFile* file;
    std::string path;
    goffset size = 0;
    ~AssetLoad() {
        g_object_unref(file);
        g_object_unref(request);
    }
};

void asset_opened(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<AssetLoad> load(static_cast<AssetLoad*>(data));
    GFileInputStream* stream = g_file_read_finish(G_FILE(source), result, nullptr);
    if (stream == nullptr) {
        finish_not_found(load->request, page_origin);
        return;
    }
    char* content_type = g_content_type_guess(load->path.c_str(), nullptr, 0, nullptr);
    char* media_type = g_content_type_get_mime_type(content_type);
    // The page reads assets with fetch() too; only its own origin may.
    respond(load->request, G_INPUT_STREAM(stream), load->size, 200,
            media_type != nullptr ? media_type : "application/octet-stream", page_origin);
    g_object_unref(stream);
    g_free(media_type);
    g_free(content_type);
}

void asset_examined(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<AssetLoad> load(static_cast<AssetLoad*>(data));
    GFileInfo* info = g_file_query_info_finish(G_FILE(source), result, nullptr);
    if (info == nullptr || g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR) {
        if (info != nullptr) g_object_unref(info);
        finish_not_found(load->request, page_origin);
        return;
    }
    load->size = g_file_info_get_size(info);
    g_object_unref(info);
    GFile* file = load->file;
    g_file_read_async(file, G_PRIORITY_DEFAULT, nullptr, asset_opened, load.release());
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // The raw URL: the escaped "/" of the path is still %2F here.
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const std::string path = has_prefix(uri, asset_url_prefix)
                                 ? percent_decode(uri.substr(asset_url_prefix.size()))
                                 : std::string();
    if (webkit_uri_scheme_request_get_web_view(request) != shell.view || path.empty() ||
        path.front() != '/' || path.find('\0') != std::string::npos) {
        finish_not_found(request, page_origin);
        return;
    }
    auto* load = new AssetLoad{static_cast<WebKitURISchemeRequest*>(g_object_ref(request)),
                               g_file_new_for_path(path.c_str()), path};
    g_file_query_info_async(
        load->file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
        G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr, asset_examined, load);
}

// The window never leaves its page and opens no other window.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string_view uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (has_prefix(uri, std::string(page_origin) + "/"))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(app_config.product_name).c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) {
                         return static_cast<Shell*>(shell)->view;
                     }),
                     data);
}

WebKitWebContext* create_web_context(Shell& shell, bool automation) {
    // The page keeps its language in local storage: it lives in the user's data folder, under
    // the product's name, and so survives a restart.
    const std::string product_folder(settings_folder_name);
    char* data_folder = g_build_filename(g_get_user_data_dir(), product_folder.c_str(), nullptr);
    char* cache_folder = g_build_filename(g_get_user_cache_dir(), product_folder.c_str(), nullptr);
    WebKitWebsiteDataManager* website_data = webkit_website_data_manager_new(
        "base-data-directory", data_folder, "base-cache-directory", cache_folder, nullptr);
    g_free(data_folder);
    g_free(cache_folder);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(website_data);
    g_object_unref(website_data);
    webkit_web_context_register_uri_scheme(web_context, std::string(page_scheme).c_str(),
                                           serve_page, &shell, nullptr);
    webkit_web_context_register_uri_scheme(web_context, "asset", serve_asset, &shell, nullptr);
    // Every picture is a local file, quick to read again: keeping thousands of decoded
    // pictures that are no longer shown would only cost memory.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The page's bridge object comes from our module in the page's process.
    webkit_web_context_set_web_extensions_directory(web_context,
                                                    shell.context.bridge_module_folder.c_str());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // A secure origin, so the page may keep its language in local storage.
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(page_scheme).c_str());
    if (automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(automation_started), &shell);
    }
    return web_context;
}

WebKitWebView* create_view(Shell& shell, WebKitWebContext* web_context, bool automation) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                       //
                                              "web-context", web_context,                 //
                                              "is-controlled-by-automation", automation,  //
                                              nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(receive_call), &shell);
    watch_file_drops(view);
    return view;
}

// The mascot at the sizes task switchers, title bars and docks ask for, from the embedded
// pictures, so the window has its icon from the build tree as well as installed.
GList* window_icons() {
    const auto load = [](std::string_view key) {
        const std::string resource = std::string(embedded_assets_root) + std::string(key);
        return gdk_pixbuf_new_from_resource(resource.c_str(), nullptr);
    };
    GList* icons = nullptr;
    const auto add_scaled = [&icons](GdkPixbuf* picture, int size) {
        if (picture == nullptr) return;
        GdkPixbuf* icon =
            gdk_pixbuf_get_width(picture) == size && gdk_pixbuf_get_height(picture) == size
                ? GDK_PIXBUF(g_object_ref(picture))
                : gdk_pixbuf_scale_simple(picture, size, size, GDK_INTERP_HYPER);
        if (icon != nullptr) icons = g_list_append(icons, icon);
    };
    GdkPixbuf* logo = load(window_icon_key);
    GdkPixbuf* large = load(large_window_icon_key);
    for (const int size : {16, 24, 32, 48, 64, 128}) add_scaled(logo, size);
    add_scaled(large, 256);
    if (logo != nullptr) g_object_unref(logo);
    if (large != nullptr) g_object_unref(large);
    return icons;
}

GtkWidget* create_window(const WindowRecord& record) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GList* icons = window_icons();
    gtk_window_set_icon_list(GTK_WINDOW(window), icons);
    g_list_free_full(icons, g_object_unref);
    gtk_window_set_title(GTK_WINDOW(window), std::string(record.title).c_str());
    gtk_window_set_role(GTK_WINDOW(window), std::string(record.label).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), record.width, record.height);
    gtk_window_set_resizable(GTK_WINDOW(window), record.resizable);
    GdkGeometry limits{};
    limits.min_width = record.min_width;
    limits.min_height = record.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    // A window group of its own: a modal message of the folder picker's (which has no parent)
    // must not stop the main window from being closed.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(window));
    g_object_unref(group);
    return window;
}

// Closing the window (or SIGTERM) ends the application. A modal message of GTK's own, such
// as the folder picker's error message, runs a loop of its own inside ours and would keep
// the process alive with no window; then the process ends at once, as it would have
// anyway, dropping the calls under way.
void end_application() {
    if (g_main_depth() > 1) _exit(0);
    gtk_main_quit();
}

gboolean quit_on_signal(gpointer) {
    end_application();
    return G_SOURCE_REMOVE;
}

int run_window(const AppContext& context, const RunOptions& options) {
    Shell shell{.context = context};
    const WindowRecord& record = context.config->main_window;

    WebKitWebContext* web_context = create_web_context(shell, options.automation);
    shell.view = create_view(shell, web_context, options.automation);
    shell.window = create_window(record);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
    g_signal_connect(shell.window, "destroy", G_CALLBACK(end_application), nullptr);
    // WebDriver ends its session by closing the view.
    g_signal_connect_swapped(shell.view, "close", G_CALLBACK(gtk_widget_destroy), shell.window);
    g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
    g_unix_signal_add(SIGINT, quit_on_signal, nullptr);

    const std::string start = std::string(page_origin) + "/" + std::string(record.start_page);
    webkit_web_view_load_uri(shell.view, start.c_str());
    gtk_widget_show_all(shell.window);
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));
    gtk_main();
    return 0;
}

}  // namespace

int run(const RunOptions& options) {
    const auto context = build_context_on_start_thread();
    if (!context) {
        std::fprintf(stderr, "Failed to build the application: %s\n", context.error().c_str());
        return 101;
    }
    // The desktop matches the window to the desktop entry (its icon, its name in the task
    // switcher) by the program name: both parts of WM_CLASS and the Wayland app id are the
    // application identifier, the entry's file name and StartupWMClass.
    const std::string identifier(context->config->identifier);
    g_set_prgname(identifier.c_str());
    g_set_application_name(std::string(context->config->product_name).c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Running the application failed: cannot open the display\n");
        return 101;
    }
    gdk_set_program_class(identifier.c_str());
    return run_window(*context, options);
}

}  // namespace quorivane
