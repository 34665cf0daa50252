#pragma once
// Answers to requests of the window's URL schemes (the page's own and asset URLs), shared by
// their handlers.
#include <webkit2/webkit2.h>

#include <string_view>

namespace quorivane {

// Answers a request with a stream. With `allow_origin` the page may also read it with fetch().
void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, int status,
             std::string_view media_type, std::string_view allow_origin = {});

// Answers 404 with a short plain text.
void finish_not_found(WebKitURISchemeRequest* request, std::string_view allow_origin = {});

}  // namespace quorivane
