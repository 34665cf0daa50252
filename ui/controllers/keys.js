// The page's keys, in one place: Ctrl+F to the search field, F5 and Ctrl+R as the app's
// Refresh, Escape (the lightbox, the search field, the dialogs), the lightbox's arrows and
// "i", and Tab kept inside the open dialog. Enter in the dialogs is views/dialog-keys.js's; the
// message dialog and the right-click menu take the keys ahead of this while they show.

// The "i" key alone, not typed into a field, and not part of a shortcut.
const infoKey = (event, typedIntoField) => (event.key === 'i' || event.key === 'I') && !event.ctrlKey &&
  !event.metaKey && !event.altKey && !typedIntoField(event);

// Ctrl+F (Cmd+F on a Mac): the search field, never the browser's own find.
const findKey = (event) => (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey &&
  (event.key === 'f' || event.key === 'F');

// F5 and Ctrl+R (Cmd+R), the engine's reload, would load the page afresh and lose where the
// user was.
const reloadKey = (event) => event.key === 'F5' ||
  ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === 'r' || event.key === 'R'));

// `views`: dialogs, lightbox, search. `refresh()`: start-up's Refresh; `lightbox`, `search`,
// `trainingSet`: the controllers whose keys these are.
export function createKeys({ ui, views, refresh, lightbox, search, trainingSet }) {
  const { dialogs, lightbox: lightboxView, search: searchView } = views;
  // One refresh at a time: a key held down, or pressed again while the library is read, adds
  // none.
  let refreshing = false;

  // Refresh with the view kept: the tab, an open item page, the grid's scroll.
  async function reload(event) {
    event.preventDefault();
    if (event.repeat || refreshing) return;
    refreshing = true;
    const home = ui.view === 'home';
    const place = searchView.pagePlace();
    try {
      await refresh();
    } finally {
      refreshing = false;
    }
    if (home && ui.view === 'home') searchView.returnToPlace(place);
  }

  return {
    // From the first drawing on: the engine would reload the page at once.
    reloadKeys(event) {
      if (reloadKey(event)) reload(event);
    },

    // Once the library shows.
    pageKeys(event) {
      if (findKey(event)) {
        event.preventDefault();
        // Over the lightbox or a dialog the field is out of reach; they keep the keys.
        if (lightbox.shown() || dialogs.dialogShown() || trainingSet.shown()) return;
        search.findInPage();
      } else if (lightbox.shown()) {
        if (event.key === 'Escape') lightbox.close();
        else if (event.key === 'ArrowLeft') lightbox.navigate(-1);
        else if (event.key === 'ArrowRight') lightbox.navigate(1);
        else if (infoKey(event, lightboxView.typedIntoField)) lightbox.toggleInfo();
      } else if (event.key === 'Escape' && searchView.inSearchField(event)) {
        event.preventDefault();
        search.escape();
      } else if (event.key === 'Escape') {
        if (trainingSet.shown()) trainingSet.close();
        else dialogs.closeAllDialogs();
      } else if (event.key === 'Tab') {
        if (trainingSet.shown()) trainingSet.keepTab(event);
        else dialogs.keepTabInDialog(event);
      }
    },
  };
}
