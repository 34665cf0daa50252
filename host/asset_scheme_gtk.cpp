#include "host/asset_scheme_gtk.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/thumbnails.hpp"
#include "host/app_config.hpp"
#include "host/main_thread.hpp"
#include "host/scheme_response_gtk.hpp"
#include "library/asset_url.hpp"

namespace quorivane {
namespace {

// ---- A file streamed from disk -------------------------------------------------------------

struct AssetLoad {
    WebKitURISchemeRequest* request;  // a reference of its own
    GFile* file;                      // likewise
    std::string path;
    std::string media_type;  // guessed from the name when empty
    goffset size = 0;
    ~AssetLoad() {
        g_object_unref(file);
        g_object_unref(request);
    }
};

void asset_opened(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<AssetLoad> load(static_cast<AssetLoad*>(data));
    g_autoptr(GFileInputStream) stream = g_file_read_finish(G_FILE(source), result, nullptr);
    if (stream == nullptr) {
        finish_not_found(load->request, page_origin);
        return;
    }
    if (load->media_type.empty()) {
        g_autofree char* content_type =
            g_content_type_guess(load->path.c_str(), nullptr, 0, nullptr);
        g_autofree char* media_type = g_content_type_get_mime_type(content_type);
        load->media_type = media_type != nullptr ? media_type : "application/octet-stream";
    }
    // The page reads assets with fetch() too; only its own origin may.
    respond(load->request, G_INPUT_STREAM(stream), load->size, 200, load->media_type, page_origin);
}

void asset_examined(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<AssetLoad> load(static_cast<AssetLoad*>(data));
    g_autoptr(GFileInfo) info = g_file_query_info_finish(G_FILE(source), result, nullptr);
    if (info == nullptr || g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR) {
        finish_not_found(load->request, page_origin);
        return;
    }
    load->size = g_file_info_get_size(info);
    GFile* file = load->file;
    g_file_read_async(file, G_PRIORITY_DEFAULT, nullptr, asset_opened, load.release());
}

// Answers `request` with the regular file at `path` (not found for anything else), without
// blocking the main thread.
void serve_file(WebKitURISchemeRequest* request, const std::string& path,
                std::string media_type = {}) {
    auto* load = new AssetLoad{static_cast<WebKitURISchemeRequest*>(g_object_ref(request)),
                               g_file_new_for_path(path.c_str()), path, std::move(media_type)};
    g_file_query_info_async(
        load->file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
        G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr, asset_examined, load);
}

// ---- Thumbnails ----------------------------------------------------------------------------
// A thumbnail request is looked up in the cache on GLib's task threads. One that has to be
// made waits in a queue served in the order asked (the page asks for what is on screen
// first) by a pool that makes at most two at once. Requests for a picture and size being
// made already wait for that one. A queued request that WebKit drops (the page went on) is not
// held: once none waits for it, the thumbnail is not made. Every answer is given on the main
// thread; a picture without a thumbnail is answered with the picture itself.

constexpr std::string_view thumbnail_type = "image/png";
constexpr int thumbnail_makers = 2;

// Failures are recorded per program and version: a newer version tries again.
const std::string& thumbnail_maker() {
    static const std::string maker =
        "quorivane-dashboard-" + std::to_string(app_config.version.major) + "." +
        std::to_string(app_config.version.minor) + "." + std::to_string(app_config.version.patch);
    return maker;
}

void answer_thumbnail(WebKitURISchemeRequest* request, const std::string& picture,
                      const std::expected<std::string, std::string>& thumbnail) {
    if (thumbnail)
        serve_file(request, *thumbnail, std::string(thumbnail_type));
    else
        serve_file(request, picture);
}

// One picture and size being made, and the requests waiting for it. Only the main thread
// touches it but for `live`, which the maker reads, and `result`, written by the maker
// before it hands the job back.
struct Making {
    Making(std::string picture_path, ThumbnailSize thumbnail_size)
        : picture(std::move(picture_path)), size(thumbnail_size) {}
    std::string picture;
    ThumbnailSize size;
    // Held weakly: WebKit drops a request the page no longer waits for.
    std::vector<WebKitURISchemeRequest*> waiting;
    std::atomic<int> live = 0;
    bool skipped = false;
    std::expected<std::string, std::string> result = std::unexpected(std::string());
};

using MakingKey = std::pair<std::string, ThumbnailSize>;
std::map<MakingKey, Making*> being_made;  // main thread only

void push_making(Making* making);

void request_dropped(gpointer data, GObject* request) {
    auto* making = static_cast<Making*>(data);
    std::erase(making->waiting, reinterpret_cast<WebKitURISchemeRequest*>(request));
    making->live.fetch_sub(1);
}

void making_finished(Making* making) {
    if (making->skipped && !making->waiting.empty()) {
        // Someone came to wait after the maker had found no one waiting.
        making->skipped = false;
        push_making(making);
        return;
    }
    being_made.erase({making->picture, making->size});
    for (WebKitURISchemeRequest* request : making->waiting) {
        g_object_weak_unref(G_OBJECT(request), request_dropped, making);
        answer_thumbnail(request, making->picture, making->result);
    }
    delete making;
}

void make_thumbnail(gpointer data, gpointer) {
    auto* making = static_cast<Making*>(data);
    if (making->live.load() == 0)
        making->skipped = true;
    else
        making->result = current_thumbnail(making->picture, making->size, thumbnail_maker());
    run_on_main_thread([making] { making_finished(making); });
}

void push_making(Making* making) {
    static GThreadPool* const makers =
        g_thread_pool_new(make_thumbnail, nullptr, thumbnail_makers, FALSE, nullptr);
    g_thread_pool_push(makers, making, nullptr);
}

// Takes over the reference to `request`.
void wait_for_making(WebKitURISchemeRequest* request, const std::string& picture,
                     ThumbnailSize size) {
    Making*& slot = being_made[{picture, size}];
    const bool fresh = slot == nullptr;
    if (fresh) slot = new Making(picture, size);
    Making* making = slot;
    making->waiting.push_back(request);
    making->live.fetch_add(1);
    g_object_weak_ref(G_OBJECT(request), request_dropped, making);
    // From here only WebKit keeps the request; if it has let go already, it goes now.
    g_object_unref(request);
    if (!fresh) return;
    if (making->waiting.empty()) {
        being_made.erase({picture, size});
        delete making;
        return;
    }
    push_making(making);
}

struct ThumbnailLookup {
    WebKitURISchemeRequest* request;  // a reference of its own
    std::string picture;
    ThumbnailSize size;
    std::expected<std::optional<std::string>, std::string> cached = std::nullopt;
};

void look_up_thumbnail(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* lookup = static_cast<ThumbnailLookup*>(data);
    lookup->cached = cached_thumbnail(lookup->picture, lookup->size, thumbnail_maker());
    g_task_return_boolean(task, TRUE);
}

void thumbnail_looked_up(GObject*, GAsyncResult* result, gpointer) {
    auto* lookup = static_cast<ThumbnailLookup*>(g_task_get_task_data(G_TASK(result)));
    g_autoptr(WebKitURISchemeRequest) request = std::exchange(lookup->request, nullptr);
    if (!lookup->cached) {
        // Gone (not found), or recorded as failed (the picture itself).
        serve_file(request, lookup->picture);
    } else if (*lookup->cached) {
        serve_file(request, **lookup->cached, std::string(thumbnail_type));
    } else {
        wait_for_making(g_steal_pointer(&request), lookup->picture, lookup->size);
    }
}

void serve_thumbnail(WebKitURISchemeRequest* request, const std::string& picture,
                     ThumbnailSize size) {
    auto* lookup = new ThumbnailLookup{static_cast<WebKitURISchemeRequest*>(g_object_ref(request)),
                                       picture, size};
    g_autoptr(GTask) task = g_task_new(nullptr, nullptr, thumbnail_looked_up, nullptr);
    g_task_set_task_data(task, lookup, [](gpointer data) {
        auto* done = static_cast<ThumbnailLookup*>(data);
        g_clear_object(&done->request);
        delete done;
    });
    g_task_run_in_thread(task, look_up_thumbnail);
}

// ---- The scheme ----------------------------------------------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    WebKitWebView* const view = *static_cast<WebKitWebView**>(data);
    // The raw URL: the escaped "/" of the path is still %2F here, and a "?" in a name is %3F,
    // so the first "?" begins the query.
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string path;
    std::optional<std::string_view> query;
    if (uri.starts_with(asset_url_prefix)) {
        std::string_view rest = uri.substr(asset_url_prefix.size());
        if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
            query = rest.substr(mark + 1);
            rest = rest.substr(0, mark);
        }
        path = percent_decode(rest);
    }
    // The one query there is: "thumb=large" or "thumb=x-large".
    constexpr std::string_view thumb_key = "thumb=";
    std::optional<ThumbnailSize> thumbnail;
    if (query && query->starts_with(thumb_key))
        thumbnail = thumbnail_size_named(query->substr(thumb_key.size()));
    if (webkit_uri_scheme_request_get_web_view(request) != view || path.empty() ||
        path.front() != '/' || path.find('\0') != std::string::npos || (query && !thumbnail)) {
        finish_not_found(request, page_origin);
        return;
    }
    if (thumbnail)
        serve_thumbnail(request, path, *thumbnail);
    else
        serve_file(request, path);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, WebKitWebView** view) {
    webkit_web_context_register_uri_scheme(context, "asset", serve_asset, view, nullptr);
}

}  // namespace quorivane
