// The search: the grid filtered as the user types (search.js says what matches), the host
// asked for pictures once the typing pauses, the note of matches in the other tabs, the
// index's progress, and the way back to where the user was when the search began.
import { invoke } from '../host.js';
import { itemMatcher, prepareItems, searchable } from '../search.js';
import { formatNumber, t } from '../translations.js';

// The grid filters as the user types; the host is asked for pictures once the typing pauses:
// short enough that the pictures of a library of 100,000 show within 300 ms of the last key,
// long enough that a word typed at speed asks once or twice.
const searchPause = 120;

const tabs = ['personen', 'orte', 'projekte'];
const tabLabels = { personen: 'characters', orte: 'locations', projekte: 'projects' };
const itemKey = (item) => item.folder ?? item.name;

// "2 matches in Locations", in the language of the moment.
export function matchesText(count, tab) {
  return t(count === 1 ? 'matchesInOne' : 'matchesInMany')
    .replace('{count}', formatNumber(count))
    .replace('{tab}', t(tabLabels[tab]));
}

// A picture of the host's answer the page can show: one with its asset URL.
const usablePicture = (picture) => typeof picture?.url === 'string';

// `views`: search (the field, the strip, the other tabs' matches, the index's bar), frame.
// `navigation`: the grid and item pages (given once made: the grid asks the search what it
// finds). `lightbox`: opens the strip's pictures.
export function createSearch({ library, ui, views, navigation, lightbox }) {
  const { search: view, frame } = views;
  // The field's text; the pictures the host found for `answered` (the text they were found
  // for, null before any answer); the count of the searches asked for, so that the answer to
  // an older one is known as such.
  const search = { query: '', answered: null, pictures: [], run: 0 };
  let searchTimer = null;
  // The number of cards the grid shows (the new-item card not counted).
  let shownCards = 0;
  // Where the user was when the search began (or Ctrl+F was pressed away from the search's
  // results): the view, the item shown there by its category and folder, how far the page was
  // scrolled, and where the grid had been left. Escape goes back there.
  let place = null;
  // The host's reading of pictures for its search index, { read, total }, or null.
  let indexProgress = null;

  function currentPlace() {
    const item = ui.item;
    const home = ui.view === 'home';
    return {
      view: ui.view,
      item: !home && item ? { type: item.type, key: itemKey(item) } : null,
      scroll: view.pagePlace(),
      gridScroll: home ? view.pagePlace() : frame.gridPlace(),
    };
  }

  // Only a library on disk has pictures the host can search.
  const searchesPictures = () => library.onDisk();

  // The items of `tab` the search shown finds, in the tab's order; null while no search is on.
  function found(tab) {
    if (!searchable(search.query)) return null;
    return (library.data?.[tab] ?? []).filter(itemMatcher(search.query));
  }

  // What the home view shows besides the grid while a search is on: the strip of pictures
  // found; where the tab shown has no match, the other tabs' matches, as buttons to them;
  // "Nothing found" when nothing at all was found (the pictures only once the host has
  // answered this text). `cards`: the number of cards the grid shows, when it was just drawn.
  function outcome(cards = shownCards) {
    shownCards = cards;
    const { query, answered, pictures } = search;
    const on = searchable(query);
    const shown = on && searchesPictures() ? pictures : [];
    view.showFoundPictures(shown.length > 0 ? shown.map((picture) => picture.url) : null);
    const elsewhere = on && cards === 0
      ? tabs.filter((tab) => tab !== ui.tab)
        .map((tab) => ({ tab, count: found(tab).length }))
        .filter(({ count }) => count > 0)
        .map(({ tab, count }) => ({ tab, text: matchesText(count, tab) }))
      : [];
    view.showMatchesElsewhere(elsewhere);
    const picturesKnown = !searchesPictures() || answered === query;
    view.showNothingFound(on && cards === 0 && elsewhere.length === 0 && picturesKnown && shown.length === 0);
  }

  // Asks the host for the pictures matching `query`; an answer that comes after the text has
  // changed again is dropped. A search the host cannot answer finds no pictures.
  async function searchPictures(query) {
    const run = ++search.run;
    let answer;
    try {
      answer = await invoke('search_library', { query });
    } catch {
      if (run !== search.run) return;
      answer = null;
    }
    if (run !== search.run || search.query !== query) return;
    const pictures = Array.isArray(answer?.pictures) ? answer.pictures : [];
    search.pictures = pictures.filter(usablePicture);
    search.answered = query;
    outcome();
  }

  // The search shown is asked of the host again.
  function searchAgain() {
    const query = search.query;
    if (!searchable(query) || !searchesPictures()) return;
    clearTimeout(searchTimer);
    searchPictures(query);
  }

  // A library read from disk: every item's words are worked out once, after the grid has
  // shown, so that the first letter typed finds them ready; the pictures found are those of
  // the library as now read.
  library.subscribe((change) => {
    if (change.kind !== 'read') return;
    const lists = tabs.map((tab) => library.data?.[tab] ?? []);
    setTimeout(() => prepareItems(lists.flat()), 0);
    searchAgain();
  });

  return {
    found,
    outcome,

    // Ctrl+F: the search field. Pressed away from the search's results, the place is kept for
    // Escape to come back to.
    findInPage() {
      if (!searchable(search.query) || ui.view !== 'home') place = currentPlace();
      view.focusSearchField();
    },

    // Every change of the search field's text.
    typed(text) {
      const wasOn = searchable(search.query);
      const on = searchable(text);
      search.query = text;
      clearTimeout(searchTimer);
      // An answer still under way is for an older text.
      search.run += 1;
      if (on && !wasOn) place ??= currentPlace();
      // The results show in the home view, from its top.
      if (on && ui.view !== 'home') navigation.goBack();
      if (!on) {
        search.pictures = [];
        search.answered = null;
      }
      navigation.renderCards();
      if (on && !wasOn) view.returnToPlace(0);
      if (!on && wasOn && ui.view === 'home') view.returnToPlace(place?.gridScroll ?? 0);
      if (!on) place = null;
      if (on && searchesPictures()) searchTimer = setTimeout(searchPictures, searchPause, text);
    },

    // Escape in the field: the search is cleared and the user is back where the search began
    // (or Ctrl+F was pressed): the item page at its scroll, or the grid at its own. From an
    // item opened out of the results the user stays on it. The field lets the keys go.
    escape() {
      const from = place;
      const onResults = ui.view === 'home' && searchable(search.query);
      const type = onResults ? from?.item?.type : null;
      const item = type ? (library.data?.[type] ?? []).find((entry) => itemKey(entry) === from.item.key) : null;
      const current = ui.item;
      const samePlace = from && from.view === ui.view &&
        (from.item?.key ?? null) === (current && from.item ? itemKey(current) : null);
      if (search.query !== '') view.clearSearchField();
      if (item) {
        navigation.showItem(item, type);
        view.returnToPlace(from.scroll);
      } else if (!onResults && samePlace) {
        // Ctrl+F scrolled the page up to the field.
        view.returnToPlace(from.scroll);
      }
      place = null;
      view.leaveSearchField();
    },

    // The field lost the focus: a place kept by Ctrl+F for a search never begun is forgotten.
    left() {
      if (!searchable(search.query)) place = null;
    },

    // A button of the other tabs' matches: that tab, the search kept.
    showMatchesIn(tab) {
      navigation.switchTab(tab);
      view.returnToPlace(0);
    },

    // A picture of the strip: the lightbox over the strip's pictures, with the information
    // panel, each picture's file as the host named it.
    openFoundPicture(urls, index) {
      const pathOf = (url) => search.pictures.find((picture) => picture.url === url)?.path;
      const paths = urls.map((url) => (typeof pathOf(url) === 'string' ? pathOf(url) : null));
      lightbox.open(urls, index, { paths, withInfo: true });
    },

    // The search index was brought up to date: searches may find more.
    indexUpdated: searchAgain,

    // The host's progress of its reading of pictures for the index.
    indexProgress(value) {
      const read = Number(value?.read);
      const total = Number(value?.total);
      indexProgress = Number.isFinite(read) && Number.isFinite(total) ? { read, total } : null;
      view.showIndexProgress(indexProgress);
    },

    // The bar's text in the language of the moment.
    redrawTexts() {
      view.showIndexProgress(indexProgress);
    },
  };
}
