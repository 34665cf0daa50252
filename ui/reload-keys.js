// F5 and Ctrl+R (Cmd+R), the browser engine's reload, would load the page afresh and lose where
// the user was: in the app they are Refresh, the library read again with the view kept (the
// tab, an open item page, the grid's scroll), as the header's button does it.
import { refreshData } from './controller.js';
import { state } from './state.js';
import { pagePlace, returnToPlace } from './views/search.js';

const reloadKey = (event) => event.key === 'F5' ||
  ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === 'r' || event.key === 'R'));

// One refresh at a time: a key held down, or pressed again while the library is read, adds none.
let refreshing = false;

export async function handleReloadKeys(event) {
  if (!reloadKey(event)) return;
  event.preventDefault();
  if (event.repeat || refreshing) return;
  refreshing = true;
  const home = state.currentView === 'home';
  const place = pagePlace();
  try {
    await refreshData();
  } finally {
    refreshing = false;
  }
  if (home && state.currentView === 'home') returnToPlace(place);
}
