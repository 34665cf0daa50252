#pragma once
// The page's side of the bridge: the global object `quorivane` with `invoke(command, args)`,
// which answers a promise that settles with the parsed answer or fails with the plain error
// text. It is run in the page before the page's own scripts, with the module's native
// `post(id, command, argsJson)` passed in; answers come back through `settle`.
#include <string_view>

namespace quorivane {

inline constexpr std::string_view page_bridge_script = R"js((post) => {
  'use strict';
  const pending = new Map();
  const utf8 = new TextDecoder();
  let nextId = 1;
  function invoke(command, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post(id, String(command), JSON.stringify(args ?? {}));
    });
  }
  Object.defineProperty(window, 'quorivane', {
    value: Object.freeze({ invoke }),
    enumerable: true,
  });
  // Settles call `id`: ok with the answer's JSON text, or failed with the error text, each
  // as UTF-8 bytes (or, when the window could not be reached, a string).
  return (id, ok, answer) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const text = typeof answer === 'string' ? answer : utf8.decode(answer);
    if (!ok) {
      call.reject(text);
      return;
    }
    try {
      call.resolve(JSON.parse(text));
    } catch (error) {
      call.reject(String(error));
    }
  };
})js";

}  // namespace quorivane
