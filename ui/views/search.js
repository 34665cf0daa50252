// The search field in the header, what the home view shows below the grid while a search is
// on (the strip of matching pictures, the "Nothing found" note), and the bar under the header
// while the host reads pictures for its search index.

import { formatNumber, t } from '../translations.js';
import { el } from './elements.js';
import { thumbnailUrl } from './thumbnails.js';

const $ = (id) => document.getElementById(id);

// What the field and the strip do, set once by bindSearch: typed(text) for every change of
// the field's text, left() when it loses the focus, openPicture(urls, index) for a click on a
// picture of the strip, showTab(tab) for a click on another tab's matches.
let handlers = null;

export function bindSearch(actions) {
  handlers = actions;
  $('search-field').addEventListener('input', () => handlers.typed($('search-field').value));
  $('search-field').addEventListener('blur', () => handlers.left());
  $('search-elsewhere').addEventListener('click', (event) => {
    const button = event.target.closest('button[data-tab]');
    if (button) handlers.showTab(button.dataset.tab);
  });
}

export const searchText = () => $('search-field').value;

// Whether a key event came from the search field.
export const inSearchField = (event) => event.target === $('search-field');

export function focusSearchField() {
  const field = $('search-field');
  field.focus();
  field.select();
}

// Empties the field, as if the user had deleted its text.
export function clearSearchField() {
  $('search-field').value = '';
  handlers.typed('');
}

// The field gives the keys back to the page.
export function leaveSearchField() {
  $('search-field').blur();
}

// How far the page is scrolled down.
export const pagePlace = () => window.scrollY;

// Scrolls the page to `top`, and there again once the field's own editing has shown the field
// (the browser scrolls an edited field into view after the input event).
export function returnToPlace(top) {
  window.scrollTo(0, top);
  requestAnimationFrame(() => window.scrollTo(0, top));
}

// The pictures the strip shows, as drawn last.
let stripUrls = [];

// The strip of pictures found: `urls` the pictures' asset URLs; null hides the strip. The same
// pictures again leave it as it is.
export function showFoundPictures(urls) {
  const strip = $('search-pictures');
  const grid = $('search-pictures-grid');
  if (!urls || urls.length === 0) {
    strip.classList.add('hidden');
    grid.replaceChildren();
    stripUrls = [];
    return;
  }
  if (urls.length === stripUrls.length && urls.every((url, i) => url === stripUrls[i])) return;
  stripUrls = urls;
  const fragment = document.createDocumentFragment();
  urls.forEach((url, index) => {
    const tile = el('button', 'search-picture');
    tile.type = 'button';
    tile.dataset.index = String(index);
    const img = document.createElement('img');
    img.loading = 'lazy';
    img.decoding = 'async';
    img.alt = `${t('pictures')} ${index + 1}`;
    img.dataset.original = url;
    tile.append(img);
    tile.addEventListener('click', () => handlers.openPicture(urls, index));
    fragment.append(tile);
  });
  grid.replaceChildren(fragment);
  strip.classList.remove('hidden');
  const width = grid.firstElementChild.getBoundingClientRect().width || Infinity;
  for (const img of grid.querySelectorAll('img')) img.src = thumbnailUrl(img.dataset.original, width);
}

// Where the tab shown has no match: the other tabs that have, as buttons [{ tab, text }];
// hidden when empty. The same buttons again leave them as they are.
export function showMatchesElsewhere(matches) {
  const box = $('search-elsewhere');
  const key = JSON.stringify(matches);
  if (box.dataset.shown === key) return;
  box.dataset.shown = key;
  box.replaceChildren(...matches.map(({ tab, text }) => {
    const button = el('button', 'search-elsewhere-link', text);
    button.type = 'button';
    button.dataset.tab = tab;
    return button;
  }));
  box.classList.toggle('hidden', matches.length === 0);
}

// The note that a search found nothing, shown or hidden.
export function showNothingFound(shown) {
  $('search-nothing').classList.toggle('hidden', !shown);
}

// The bar under the header: `read` of `total` pictures read; gone when null or done.
export function showIndexProgress(progress) {
  const bar = $('index-progress');
  const reading = progress && progress.read < progress.total;
  bar.classList.toggle('hidden', !reading);
  if (!reading) return;
  $('index-progress-text').textContent = t('indexProgress')
    .replace('{read}', formatNumber(progress.read))
    .replace('{total}', formatNumber(progress.total));
  $('index-progress-fill').style.width = `${(100 * Math.max(0, progress.read)) / progress.total}%`;
}
