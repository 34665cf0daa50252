// The host: the app's command bridge and the events the window sends the page. The only code
// that touches window.quorivane; without the app (a plain browser) there is no host, and every
// call site asks hasHost() first. The events' names are the host's own (events.js).
import { events } from './events.js';

// Whether the page runs in the app, with the host's command bridge.
export function hasHost() {
  return Boolean(window.quorivane);
}

// Runs `command` in the host with `args`: the promise holds its answer, or rejects with the
// host's error text.
export function invoke(command, args) {
  return window.quorivane.invoke(command, args);
}

// The page's own drop event has no paths; with the host, the window hands them over in an
// event of its own, before or after the page's drop event: `handler(files, x, y)` with each
// file's {path, name, type} and the drop point.
export function onFilesDropped(handler) {
  window.addEventListener(events.filesDropped, (event) => {
    const { files, x, y } = event.detail;
    handler(files, x, y);
  });
}

// Events the host sends unasked, by their name in events.js: the bridge object hands each
// (name, value) to one listener, in the order sent, including those that came before the page
// listened.
//   libraryChanged  {items: [{category, name}], whole}  folders or records changed on disk
//                   (name: the item's folder name); whole: read the whole library again
//   indexProgress   {read, total}  pictures read for the search index; done when equal
//   indexUpdated    {}  the search index was brought up to date
//   liveUpdatesOff  {reason: 'too-many-folders'}
//   exportProgress  {done, total}  pictures in the running training-set export so far
//   handOffFailed   {path, name}  a program started for a hand-off ended badly
const eventHandlers = new Map();
let listening = false;

export function onHostEvent(name, handler) {
  if (!eventHandlers.has(name)) eventHandlers.set(name, []);
  eventHandlers.get(name).push(handler);
  if (listening || !hasHost() || typeof window.quorivane.listen !== 'function') return;
  listening = true;
  window.quorivane.listen((eventName, value) => {
    for (const each of eventHandlers.get(eventName) ?? []) each(value);
  });
}
