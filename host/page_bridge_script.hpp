#pragma once
// The page's bridge object, put into the page before its own scripts run.
//
// A call is one POST of the argument object to the page's own origin; the host answers the
// request when the command's task has finished: status 200 with the compact JSON answer, or
// another status with the plain error text. The answer travels as an ordinary response body,
// so a 10 MB scan costs about one JSON.parse on the page rather than a trip through a
// script evaluation.
#include <string_view>

namespace quorivane {

inline constexpr std::string_view page_scheme = "quorivane";
inline constexpr std::string_view page_origin = "quorivane://localhost";
inline constexpr std::string_view bridge_path = "/_bridge/";
inline constexpr std::string_view bridge_object_name = "quorivane";

inline constexpr std::string_view page_bridge_script = R"js((() => {
  'use strict';
  const endpoint = 'quorivane://localhost/_bridge/';
  async function invoke(command, args = {}) {
    let response;
    try {
      response = await fetch(endpoint + encodeURIComponent(command), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args ?? {}),
      });
    } catch (error) {
      throw String(error && error.message ? error.message : error);
    }
    const text = await response.text();
    if (!response.ok) throw text;
    return JSON.parse(text);
  }
  Object.defineProperty(window, 'quorivane', {
    value: Object.freeze({ invoke }),
    enumerable: true,
  });
})();
)js";

}  // namespace quorivane
