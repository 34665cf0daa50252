/*
 * Serves page files out of the executable's GResource data. A request must come from the expected
 * view and address the page's origin; its path is then looked up in embedded_assets, and the
 * matching resource is streamed back with its size and media type. Both refusals and unknown paths
 * end in the same 404, so each request is finished exactly once.
 */
#include "host/page_scheme_gtk.hpp"

#include <string>
#include <string_view>

#include "host/app_config.hpp"
#include "host/embedded_assets.hpp"
#include "host/scheme_response_gtk.hpp"

namespace quorivane {
namespace {

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    WebKitWebView* const view = *static_cast<WebKitWebView**>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    // Only our own view, and only the one host the page lives on.
    if (webkit_uri_scheme_request_get_web_view(request) != view ||
        !uri.starts_with(std::string(page_origin) + "/")) {
        finish_not_found(request);
        return;
    }
    for (const auto& asset : embedded_assets) {
        if (asset.key != path) continue;
        const std::string resource = std::string(embedded_assets_root) + std::string(asset.key);
        gsize size = 0;
        g_autoptr(GInputStream) stream =
            g_resources_open_stream(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, nullptr,
                             nullptr);
        // WebKit takes its own reference to the stream, so releasing ours on return does not cut
        // the body short.
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                         std::string(asset.media_type).c_str());
        return;
    }
    finish_not_found(request);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, WebKitWebView** view) {
    webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(), serve_page,
                                           view, nullptr);
}

}  // namespace quorivane
