#pragma once
// The page's side of the bridge: the global object `quorivane` with
//
//   invoke(command, args)  a promise that settles with the parsed answer or fails with the
//                          plain error text;
//   listen(handler)        handler(name, value) for every event the window sends, in the
//                          order sent, with the value parsed from its JSON. Events that came
//                          before the page listened are kept and handed over, in order, from
//                          a task of their own right after `listen` (so every listener a
//                          page sets up in the same task is in place). A later `listen`
//                          replaces the handler. A handler that throws is reported as an
//                          uncaught error and the next events are still delivered.
//
// It is run in the page before the page's own scripts, with the module's native
// `post(id, command, argsJson)` passed in, and answers { settle, deliver }: `settle` settles
// a call's promise, `deliver(name, json)` hands the page one event. A new page (a reload)
// gets a fresh object and so a fresh queue.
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
  // Events not yet handed over, in the order sent.
  const events = [];
  let handler = null;
  let flushing = false;
  function flush() {
    flushing = false;
    while (handler && events.length > 0) {
      const [name, json] = events.shift();
      let value;
      try {
        value = JSON.parse(json);
      } catch {
        value = null;
      }
      try {
        handler(name, value);
      } catch (error) {
        if (typeof reportError === 'function') reportError(error);
        else console.error(error);
      }
    }
  }
  function schedule() {
    if (flushing || !handler) return;
    flushing = true;
    setTimeout(flush, 0);
  }
  function listen(listener) {
    if (typeof listener !== 'function') throw new TypeError('listen needs a function');
    handler = listener;
    schedule();
  }
  Object.defineProperty(window, 'quorivane', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
  // Settles call `id`: ok with the answer's JSON text, or failed with the error text, each
  // as UTF-8 bytes (or, when the window could not be reached, a string).
  function settle(id, ok, answer) {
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
  }
  // One event from the window: kept in order, handed over once the page listens.
  function deliver(name, json) {
    events.push([String(name), String(json)]);
    schedule();
  }
  return { settle, deliver };
})js";

}  // namespace quorivane
