// The app's own menu of a right-click, in place of the browser engine's (whose "Reload", "Open
// Image in New Window" and "Save Image As" have no place in a desktop app): on a picture (a
// gallery's, the search's, the lightbox's) and on a card, with the entries the page gives it;
// no menu elsewhere. Text fields, and text the user has selected, keep the engine's editing
// menu (cut, copy, paste). The menu is used with the pointer or the keyboard (arrows, Home,
// End, Enter, Space, Escape) and closes on a click elsewhere, a scroll or the window losing
// the focus; the focus goes back where it was.

import { messageShown } from './message-dialog.js';

const $ = (id) => document.getElementById(id);

// What a right-click (or the menu key) was on, as the page's handlers take it:
// { kind: 'picture', url } or { kind: 'card', card } (the card's element), or null.
function targetOf(element) {
  if (!(element instanceof Element)) return null;
  const lightboxPicture = element.closest('#lightbox-image');
  if (lightboxPicture) return lightboxPicture.getAttribute('src') ? { kind: 'picture', url: lightboxPicture.getAttribute('src') } : null;
  const tile = element.closest('.gallery-item, .search-picture');
  const original = tile?.querySelector('img[data-original]')?.dataset.original;
  if (original) return { kind: 'picture', url: original };
  const card = element.closest('#cards-container .card');
  if (card) return { kind: 'card', card };
  return null;
}

// Fields whose own menu edits their text.
function isTextField(element) {
  if (!(element instanceof HTMLElement)) return false;
  if (element.isContentEditable || element.tagName === 'TEXTAREA') return true;
  return element.tagName === 'INPUT' &&
    ['text', 'search', 'number', 'url', 'email', 'password', 'tel', ''].includes(element.getAttribute('type') ?? '');
}

// Whether the right-click was on text the user has selected (the engine's menu copies it).
function onSelectedText(event) {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return false;
  const range = selection.getRangeAt(0);
  return [...range.getClientRects()].some((box) =>
    event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom);
}

let shown = null;   // { focusBefore } while the menu shows
let rightClicks = 0;

const items = () => [...$('context-menu').querySelectorAll('.context-menu-item')];

export const contextMenuShown = () => shown !== null;

export function closeContextMenu({ restoreFocus = true } = {}) {
  if (!shown) return;
  const { focusBefore } = shown;
  shown = null;
  const menu = $('context-menu');
  menu.classList.add('hidden');
  menu.replaceChildren();
  if (restoreFocus && focusBefore instanceof HTMLElement && focusBefore.isConnected && focusBefore !== document.body) {
    focusBefore.focus({ preventScroll: true });
  }
}

// Shows `entries` ({ label, act }) at the point x, y of the window (moved in where it would
// leave it), the first entry focused. An entry's act() runs in the click's or key's own
// handler, after the menu has closed (a copy to the clipboard is allowed only then).
function showMenu(x, y, entries) {
  closeContextMenu({ restoreFocus: false });
  if (entries.length === 0) return;
  const menu = $('context-menu');
  const focusBefore = document.activeElement;
  menu.replaceChildren(...entries.map(({ label, act }) => {
    const item = document.createElement('button');
    item.type = 'button';
    item.setAttribute('class', 'context-menu-item');
    item.setAttribute('role', 'menuitem');
    item.tabIndex = -1;
    item.textContent = label;
    item.addEventListener('click', () => {
      closeContextMenu();
      act();
    });
    return item;
  }));
  menu.classList.remove('hidden');
  const { width, height } = menu.getBoundingClientRect();
  const left = Math.max(0, Math.min(x, window.innerWidth - width - 2));
  const top = Math.max(0, Math.min(y, window.innerHeight - height - 2));
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;
  shown = { focusBefore };
  items()[0].focus({ preventScroll: true });
}

function moveFocus(step) {
  const all = items();
  const at = all.indexOf(document.activeElement);
  const next = at < 0 ? (step > 0 ? 0 : all.length - 1) : (at + step + all.length) % all.length;
  all[next].focus({ preventScroll: true });
}

// `menuFor(target)`: the entries for what was right-clicked (a target as targetOf makes it),
// or a promise of them; none, no menu.
export function bindContextMenu(menuFor) {
  document.addEventListener('contextmenu', (event) => {
    const target = targetOf(event.target);
    if (!target && (isTextField(event.target) || onSelectedText(event))) return;
    event.preventDefault();
    const run = ++rightClicks;
    closeContextMenu({ restoreFocus: false });
    if (!target || messageShown()) return;
    // The menu key gives no point: the menu opens at the element.
    let { clientX: x, clientY: y } = event;
    if (x === 0 && y === 0) {
      const box = event.target.getBoundingClientRect();
      x = box.left + Math.min(box.width / 2, 24);
      y = box.top + Math.min(box.height / 2, 24);
    }
    Promise.resolve(menuFor(target)).then((entries) => {
      // A later right-click, or the user having moved on meanwhile, makes this one void.
      if (run !== rightClicks || messageShown()) return;
      showMenu(x, y, entries ?? []);
    }, () => {
      // A menu that could not be made is not shown; the right-click does nothing.
    });
  });

  // Ahead of the page's own keys: while the menu shows, the keys are the menu's.
  window.addEventListener('keydown', (event) => {
    if (!shown) return;
    event.stopImmediatePropagation();
    const keys = {
      ArrowDown: () => moveFocus(1),
      ArrowUp: () => moveFocus(-1),
      Home: () => items()[0].focus(),
      End: () => items().at(-1).focus(),
      Escape: () => closeContextMenu(),
      Tab: () => closeContextMenu(),
    };
    if (Object.hasOwn(keys, event.key)) {
      event.preventDefault();
      keys[event.key]();
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      if (items().includes(document.activeElement)) document.activeElement.click();
    } else {
      event.preventDefault();
    }
  }, { capture: true });

  // A click elsewhere closes the menu and does nothing else, as in a desktop app: it does not
  // also press what is under the pointer.
  let swallowClick = false;
  window.addEventListener('mousedown', (event) => {
    swallowClick = false;
    if (!shown || $('context-menu').contains(event.target)) return;
    closeContextMenu({ restoreFocus: false });
    if (event.button !== 0) return;
    swallowClick = true;
    event.preventDefault();
    event.stopPropagation();
  }, { capture: true });
  window.addEventListener('click', (event) => {
    if (!swallowClick) return;
    swallowClick = false;
    event.preventDefault();
    event.stopPropagation();
  }, { capture: true });
  window.addEventListener('mouseup', () => {
    if (swallowClick) setTimeout(() => { swallowClick = false; }, 0);
  }, { capture: true });
  window.addEventListener('blur', () => closeContextMenu({ restoreFocus: false }));
  window.addEventListener('resize', () => closeContextMenu({ restoreFocus: false }));
  document.addEventListener('scroll', (event) => {
    if (!$('context-menu').contains(event.target)) closeContextMenu({ restoreFocus: false });
  }, { capture: true });
}
