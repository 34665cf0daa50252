/*
 * Builds complete responses for custom URL schemes. respond() sets status and media type, adds a
 * cross-origin header when an origin is given, and finishes the request; finish_not_found() feeds
 * it a fixed text with status 404. Finishing is the last step because the response must be fully
 * set up before WebKit gets it.
 */
#include "host/scheme_response_gtk.hpp"

#include <string>

namespace quorivane {

void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, int status,
             std::string_view media_type, std::string_view allow_origin) {
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    // A string_view need not end in a null byte, which the C calls below rely on, so the type is
    // copied once.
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
}

void finish_not_found(WebKitURISchemeRequest* request, std::string_view allow_origin) {
    static constexpr std::string_view body = "Not Found";
    // The memory stream does not copy these bytes and may be read after this function returns,
    // which is why the body is static.
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(body.data(), body.size(), nullptr);
    respond(request, stream, body.size(), 404, "text/plain; charset=utf-8", allow_origin);
}

}  // namespace quorivane
