// What the search does: the grid filtered as the user types (search.js says what matches), the
// host asked for pictures once the typing pauses, the note of matches in the other tabs, and
// the way back to where the user was when the search began. Changes the state, asks the host
// and has the views draw; touches no DOM itself.

import { goBack, openLightbox, renderCards, showItem, switchTab } from './controller.js';
import { hasHost, invoke } from './host.js';
import { itemMatcher, prepareItems, searchable } from './search.js';
import { state } from './state.js';
import { formatNumber, t } from './translations.js';
import { gridPlace } from './views/frame.js';
import {
  clearSearchField, focusSearchField, leaveSearchField, pagePlace, returnToPlace, showFoundPictures,
  showMatchesElsewhere, showNothingFound,
} from './views/search.js';

// The grid filters as the user types; the host is asked for pictures once the typing pauses:
// short enough that the pictures of a library of 100,000 show within 300 ms of the last key,
// long enough that a word typed at speed asks once or twice.
const searchPause = 120;
let searchTimer = null;
// The number of cards the grid shows (the new-item card not counted).
let shownCards = 0;

// Where the user was when the search began (or Ctrl+F was pressed away from the search's
// results): the view, the item shown there by its category and folder, how far the page was
// scrolled, and where the grid had been left. Escape goes back there.
let place = null;

const itemKey = (item) => item.folder ?? item.name;

function currentPlace() {
  const item = state.currentItem;
  const home = state.currentView === 'home';
  return {
    view: state.currentView,
    item: !home && item ? { type: item.type, key: itemKey(item) } : null,
    scroll: pagePlace(),
    gridScroll: home ? pagePlace() : gridPlace(),
  };
}

// Only a library on disk has pictures the host can search.
const searchesPictures = () => hasHost() && !state.sample;

const tabs = ['personen', 'orte', 'projekte'];
const tabLabels = { personen: 'characters', orte: 'locations', projekte: 'projects' };

// The items of `tab` the search shown finds, in the tab's order; null while no search is on.
export function searchFound(tab) {
  const { query } = state.search;
  if (!searchable(query)) return null;
  return (state.data?.[tab] ?? []).filter(itemMatcher(query));
}

// "2 matches in Locations", in the language of the moment.
export function matchesText(count, tab) {
  return t(count === 1 ? 'matchesInOne' : 'matchesInMany')
    .replace('{count}', formatNumber(count))
    .replace('{tab}', t(tabLabels[tab]));
}

// The library as now read: every item's words are worked out once, after the grid has shown,
// so that the first letter typed finds them ready.
export function libraryRead() {
  const lists = tabs.map((tab) => state.data?.[tab] ?? []);
  setTimeout(() => prepareItems(lists.flat()), 0);
}

// What the home view shows besides the grid while a search is on: the strip of pictures found;
// where the tab shown has no match, the other tabs' matches, as buttons to them; "Nothing found"
// when nothing at all was found (the pictures only once the host has answered this text).
// `cards`: the number of cards the grid shows, when it was just drawn.
export function showSearchOutcome(cards = shownCards) {
  shownCards = cards;
  const { query, answered, pictures } = state.search;
  const on = searchable(query);
  const shown = on && searchesPictures() ? pictures : [];
  showFoundPictures(shown.length > 0 ? shown.map((picture) => picture.url) : null);
  const elsewhere = on && cards === 0
    ? tabs.filter((tab) => tab !== state.currentTab)
      .map((tab) => ({ tab, count: searchFound(tab).length }))
      .filter(({ count }) => count > 0)
      .map(({ tab, count }) => ({ tab, text: matchesText(count, tab) }))
    : [];
  showMatchesElsewhere(elsewhere);
  const picturesKnown = !searchesPictures() || answered === query;
  showNothingFound(on && cards === 0 && elsewhere.length === 0 && picturesKnown && shown.length === 0);
}

// Ctrl+F: the search field. Pressed away from the search's results, the place is kept for
// Escape to come back to.
export function findInPage() {
  if (!searchable(state.search.query) || state.currentView !== 'home') place = currentPlace();
  focusSearchField();
}

// Every change of the search field's text.
export function searchTyped(text) {
  const wasOn = searchable(state.search.query);
  const on = searchable(text);
  state.search.query = text;
  clearTimeout(searchTimer);
  // An answer still under way is for an older text.
  state.search.run += 1;
  if (on && !wasOn) place ??= currentPlace();
  // The results show in the home view, from its top.
  if (on && state.currentView !== 'home') goBack();
  if (!on) {
    state.search.pictures = [];
    state.search.answered = null;
  }
  renderCards();
  if (on && !wasOn) returnToPlace(0);
  if (!on && wasOn && state.currentView === 'home') returnToPlace(place?.gridScroll ?? 0);
  if (!on) place = null;
  if (on && searchesPictures()) searchTimer = setTimeout(searchPictures, searchPause, text);
}

// Escape in the field: the search is cleared and the user is back where the search began (or
// Ctrl+F was pressed): the item page at its scroll, or the grid at its own. From an item opened
// out of the results the user stays on it. The field lets the keys go.
export function escapeSearch() {
  const from = place;
  const onResults = state.currentView === 'home' && searchable(state.search.query);
  const type = onResults ? from?.item?.type : null;
  const item = type ? (state.data?.[type] ?? []).find((entry) => itemKey(entry) === from.item.key) : null;
  const current = state.currentItem;
  const samePlace = from && from.view === state.currentView &&
    (from.item?.key ?? null) === (current && from.item ? itemKey(current) : null);
  if (state.search.query !== '') clearSearchField();
  if (item) {
    showItem(item, type);
    returnToPlace(from.scroll);
  } else if (!onResults && samePlace) {
    // Ctrl+F scrolled the page up to the field.
    returnToPlace(from.scroll);
  }
  place = null;
  leaveSearchField();
}

// Asks the host for the pictures matching `query`; an answer that comes after the text has
// changed again is dropped.
async function searchPictures(query) {
  const run = ++state.search.run;
  let found;
  try {
    found = await invoke('search_library', { query });
  } catch (error) {
    if (run !== state.search.run) return;
    console.error('Error searching the library:', error);
    found = null;
  }
  if (run !== state.search.run || state.search.query !== query) return;
  const pictures = Array.isArray(found?.pictures) ? found.pictures : [];
  state.search.pictures = pictures.filter((picture) => typeof picture?.url === 'string');
  state.search.answered = query;
  showSearchOutcome();
}

// The field lost the focus: a place kept by Ctrl+F for a search never begun is forgotten.
export function searchLeft() {
  if (!searchable(state.search.query)) place = null;
}

// A button of the other tabs' matches: that tab, the search kept.
export function showMatchesIn(tab) {
  switchTab(tab);
  returnToPlace(0);
}

// A picture of the strip: the lightbox over the strip's pictures, with the information panel.
export function openFoundPicture(urls, index) {
  state.lightbox.infoOpen = true;
  openLightbox(urls, index);
}

// The search shown is asked of the host again.
export function searchAgain() {
  const query = state.search.query;
  if (!searchable(query) || !searchesPictures()) return;
  clearTimeout(searchTimer);
  searchPictures(query);
}

// The search index was brought up to date.
export const indexUpdated = () => searchAgain();
