#include "host/asset_scheme_gtk.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/thumbnails.hpp"
#include "host/app_config.hpp"
#include "host/scheme_response_gtk.hpp"
#include "host/thumbnail_queue.hpp"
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
// Asked of the window's thumbnail queue (host/thumbnail_queue.hpp) in the order the page asks,
// and answered there on the main thread: the thumbnail, or the picture itself when there is
// none. The request is held weakly meanwhile: WebKit keeps it while the page waits for it and
// drops it when the page calls it off (an aborted fetch(); WebKit 2.50 goes on loading an
// <img> whose src is removed or that left the page), and then it is called off in the queue.

constexpr std::string_view thumbnail_type = "image/png";

// Failures are recorded per program and version: a newer version tries again.
const std::string& thumbnail_maker() {
    static const std::string maker =
        "quorivane-dashboard-" + std::to_string(app_config.version.major) + "." +
        std::to_string(app_config.version.minor) + "." + std::to_string(app_config.version.patch);
    return maker;
}

// Made at the first thumbnail request; ended by end_thumbnails.
std::unique_ptr<ThumbnailQueue> queue;
bool thumbnails_ended = false;

ThumbnailQueue& thumbnail_queue() {
    if (!queue) {
        ThumbnailQueue::Options options;
        options.maker = thumbnail_maker();
        queue = std::make_unique<ThumbnailQueue>(std::move(options));
    }
    return *queue;
}

struct WaitingThumbnail {
    WebKitURISchemeRequest* request;  // held weakly
    ThumbnailQueue::Ticket ticket = 0;
};

void thumbnail_request_dropped(gpointer data, GObject*) {
    auto* waiting = static_cast<WaitingThumbnail*>(data);
    if (!thumbnails_ended) thumbnail_queue().cancel(waiting->ticket);
    delete waiting;
}

void serve_thumbnail(WebKitURISchemeRequest* request, const std::string& picture,
                     ThumbnailSize size) {
    if (thumbnails_ended) {
        finish_not_found(request, page_origin);
        return;
    }
    auto* waiting = new WaitingThumbnail{request};
    waiting->ticket = thumbnail_queue().ask(
        picture, size, [waiting, picture](const ThumbnailQueue::Result& thumbnail) {
            WebKitURISchemeRequest* const answered = waiting->request;
            g_object_weak_unref(G_OBJECT(answered), thumbnail_request_dropped, waiting);
            delete waiting;
            if (thumbnail)
                serve_file(answered, *thumbnail, std::string(thumbnail_type));
            else
                serve_file(answered, picture);
        });
    g_object_weak_ref(G_OBJECT(request), thumbnail_request_dropped, waiting);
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

void end_thumbnails() {
    thumbnails_ended = true;
    queue.reset();
}

}  // namespace quorivane
