// Keyboard reach for the grids of cards and of picture tiles. Each grid is one stop of Tab
// (the focus lands on the card or tile it had last, else the first); inside it the arrow keys
// move by row and column as the grid is laid out (hidden cards are passed over, whatever hides
// them), Home and End go to the first and last, and Enter or Space do what a click does.
// While a dialog, the lightbox or a message is over the page, the grids take no keys.
// A virtual grid (virtual-grid.js) keeps its focus by index itself: its keys go to its engine,
// which also has PageUp and PageDown, and scrolls in the tiles not in the page.

import { virtualGridOf } from './virtual-grid.js';

const grids = '.cards-grid, .gallery-grid, .search-pictures-grid';
const itemsOf = (grid) => (grid.matches('.cards-grid') ? '.card' : '.gallery-item, .search-picture');

const overlayOpen = () => document.querySelector('.modal-overlay.active, .lightbox.active') !== null;

// Shown: laid out (not hidden by a class, an attribute or a filtered search).
const isShown = (element) => element.offsetParent !== null;

const lastFocused = new WeakMap();

function items(grid) {
  return [...grid.querySelectorAll(itemsOf(grid))];
}

// An item that is no control of its own becomes focusable (by script and click, not by Tab).
function makeFocusable(item) {
  if (!item.hasAttribute('tabindex')) item.tabIndex = -1;
}

function focusItem(item) {
  makeFocusable(item);
  item.focus();
}

// The item a row above or below `from` (step -1 or 1) nearest to it in x, or null. Offsets, not
// the boxes, so that a card lifted under the pointer stays in its row.
function verticalNeighbour(all, at, step) {
  const from = all[at];
  const middle = (element) => element.offsetLeft + element.offsetWidth / 2;
  let rowTop = null;
  let best = null;
  for (let i = at + step; i >= 0 && i < all.length; i += step) {
    const item = all[i];
    if (!isShown(item)) continue;
    const top = item.offsetTop;
    if (rowTop === null) {
      if (step > 0 ? top <= from.offsetTop + 1 : top >= from.offsetTop - 1) continue;
      rowTop = top;
    } else if (Math.abs(top - rowTop) > 1) {
      break;
    }
    if (!best || Math.abs(middle(item) - middle(from)) < Math.abs(middle(best) - middle(from))) best = item;
  }
  return best;
}

function nextShown(all, at, step) {
  for (let i = at + step; i >= 0 && i < all.length; i += step) if (isShown(all[i])) return all[i];
  return null;
}

// Whether the key of `event` is one the grids leave alone, or (with an overlay open) take as
// nothing.
function ignored(event) {
  if (event.altKey || event.ctrlKey || event.metaKey || event.isComposing) return true;
  if (overlayOpen()) {
    // A tile behind the lightbox keeps the focus: it must not open again.
    if (event.key === 'Enter' || event.key === ' ') event.preventDefault();
    return true;
  }
  return false;
}

// The keys of a virtual grid: on a tile, or on the grid itself while it holds the focus for a
// tile scrolled out of the page.
function onVirtualKey(event, virtual) {
  if (virtual.count === 0 || ignored(event)) return;
  if (virtual.key(event.key)) {
    event.preventDefault();
  } else if ((event.key === 'Enter' || event.key === ' ') && !event.repeat) {
    event.preventDefault();
    virtual.activate();
  }
}

function onKey(event) {
  const grid = event.target instanceof Element ? event.target.closest(grids) : null;
  const virtual = grid && virtualGridOf(grid);
  if (virtual) {
    if (event.target === grid || virtual.indexOf(event.target) >= 0) onVirtualKey(event, virtual);
    return;
  }
  if (!grid || event.target === grid || !event.target.matches(itemsOf(grid))) return;
  if (ignored(event)) return;
  const all = items(grid);
  const at = all.indexOf(event.target);
  const moves = {
    ArrowRight: () => nextShown(all, at, 1),
    ArrowLeft: () => nextShown(all, at, -1),
    ArrowDown: () => verticalNeighbour(all, at, 1),
    ArrowUp: () => verticalNeighbour(all, at, -1),
    Home: () => nextShown(all, -1, 1),
    End: () => nextShown(all, all.length, -1),
  };
  if (Object.hasOwn(moves, event.key)) {
    event.preventDefault();
    const target = moves[event.key]();
    if (target) focusItem(target);
  } else if ((event.key === 'Enter' || event.key === ' ') && !event.repeat) {
    event.preventDefault();
    event.target.click();
  }
}

// A grid is a stop of Tab while it holds an item; the stop is its own until an item has the
// focus, and again once the focus has left the grid.
function updateStop(grid) {
  if (virtualGridOf(grid)) return;
  if (grid.contains(document.activeElement) && document.activeElement !== grid) return;
  grid.tabIndex = grid.querySelector(itemsOf(grid)) ? 0 : -1;
  // Tiles that are buttons would each be a stop of their own.
  if (!grid.matches('.cards-grid')) for (const item of items(grid)) item.tabIndex = -1;
}

export function bindRovingFocus() {
  for (const grid of document.querySelectorAll(grids)) {
    updateStop(grid);
    new MutationObserver(() => updateStop(grid)).observe(grid, { childList: true });
    // A virtual grid's focus is its engine's.
    grid.addEventListener('focus', () => {
      if (virtualGridOf(grid)) return;
      const remembered = lastFocused.get(grid);
      const target = remembered?.isConnected && grid.contains(remembered) && isShown(remembered)
        ? remembered : items(grid).find(isShown);
      if (target) focusItem(target);
    });
    // A click gives the focus to the item clicked (never to the grid, whose focus would be handed
    // to another item and scroll there); a click between items leaves the focus where it was.
    grid.addEventListener('mousedown', (event) => {
      if (virtualGridOf(grid)) return;
      const item = event.target instanceof Element ? event.target.closest(itemsOf(grid)) : null;
      if (item && grid.contains(item)) {
        makeFocusable(item);
      } else {
        event.preventDefault();
      }
    });
    grid.addEventListener('focusin', (event) => {
      if (event.target === grid || virtualGridOf(grid)) return;
      lastFocused.set(grid, event.target.closest(itemsOf(grid)) ?? event.target);
      grid.tabIndex = -1;
    });
    grid.addEventListener('focusout', (event) => {
      if (virtualGridOf(grid)) return;
      if (!grid.contains(event.relatedTarget)) updateStop(grid);
    });
  }
  document.addEventListener('keydown', onKey);
}
