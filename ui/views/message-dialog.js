// The app's own message dialog: a text under the app's name and an OK button, styled like the
// other dialogs and above everything else (the lightbox and the other dialogs included). The
// focus goes to OK while it shows; Escape, Enter, OK and "×" close it, and the focus goes back
// where it was. A message said while another shows waits for its turn, as the engine's alert
// made it wait, but without holding the page.

import { t } from '../translations.js';

const $ = (id) => document.getElementById(id);

// The messages not yet closed, the one shown first: { text, closed }.
const queue = [];
let focusBefore = null;
let bound = false;

export const messageShown = () => queue.length > 0;

// Shows `text` as plain text; the promise is resolved when the user has closed it.
export function showMessageDialog(text) {
  bindOnce();
  return new Promise((closed) => {
    queue.push({ text: String(text), closed });
    if (queue.length === 1) showFirst();
  });
}

function showFirst() {
  const overlay = $('message-modal');
  if (!overlay.classList.contains('active')) focusBefore = document.activeElement;
  $('message-title').textContent = t('appName');
  $('message-text').textContent = queue[0].text;
  $('message-ok-btn').textContent = t('ok');
  overlay.classList.add('active');
  $('message-ok-btn').focus();
}

function closeMessage() {
  if (queue.length === 0) return;
  const { closed } = queue.shift();
  if (queue.length > 0) {
    showFirst();
  } else {
    const overlay = $('message-modal');
    overlay.classList.remove('active');
    const previous = focusBefore;
    focusBefore = null;
    if (previous instanceof HTMLElement && previous.isConnected && previous !== document.body) {
      previous.focus({ preventScroll: true });
    }
    if (overlay.contains(document.activeElement)) document.activeElement.blur();
  }
  closed();
}

// Keys that keep their usual meaning while a message shows: Space presses OK, and the text
// can be selected and copied.
const keptKeys = (event) => (event.key === ' ' && !event.ctrlKey && !event.metaKey && !event.altKey) ||
  ((event.ctrlKey || event.metaKey) && !event.altKey && ['a', 'c', 'A', 'C'].includes(event.key));

function bindOnce() {
  if (bound) return;
  bound = true;
  for (const button of document.querySelectorAll('[data-message-close]')) button.addEventListener('click', closeMessage);
  // Ahead of every other key handler of the page: while a message shows, no key reaches the
  // page behind it (nor the engine's own shortcuts, a reload among them).
  window.addEventListener('keydown', (event) => {
    if (!messageShown()) return;
    event.stopImmediatePropagation();
    if (event.isComposing) return;
    if (event.key === 'Escape' || event.key === 'Enter') {
      event.preventDefault();
      // A key held down from before must not close the next message at once.
      if (!event.repeat) closeMessage();
    } else if (event.key === 'Tab') {
      event.preventDefault();
      $('message-ok-btn').focus();
    } else if (!keptKeys(event)) {
      event.preventDefault();
    }
  }, { capture: true });
}
