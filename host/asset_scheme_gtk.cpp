#include "host/asset_scheme_gtk.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "host/app_config.hpp"
#include "host/scheme_response_gtk.hpp"
#include "library/asset_url.hpp"

namespace quorivane {
namespace {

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
    WebKitWebView* const view = *static_cast<WebKitWebView**>(data);
    // The raw URL: the escaped "/" of the path is still %2F here.
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const std::string path = uri.starts_with(asset_url_prefix)
                                 ? percent_decode(uri.substr(asset_url_prefix.size()))
                                 : std::string();
    if (webkit_uri_scheme_request_get_web_view(request) != view || path.empty() ||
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

}  // namespace

void register_asset_scheme(WebKitWebContext* context, WebKitWebView** view) {
    webkit_web_context_register_uri_scheme(context, "asset", serve_asset, view, nullptr);
}

}  // namespace quorivane
