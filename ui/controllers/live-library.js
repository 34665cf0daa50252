// The library as it changes on disk: the host's changes read one after another, and the page
// drawn again where the user was; the note that live updates are off.
import { folderOf } from '../folders.js';
import { sameJsonValue } from '../library.js';
import { t } from '../translations.js';

// `views`: itemPages, notice. `navigation`: the grid and item pages. `lightbox`: follows its
// gallery.
export function createLiveLibrary({ library, ui, views, navigation, lightbox }) {
  const { itemPages, notice } = views;
  // The changes not yet read, gathered while an earlier one is read: the items by category and
  // folder name, and whether the whole library is to be read again.
  let pending = null;
  let following = false;
  // The roots for which the page has said that live updates are off.
  const offShown = new Set();

  // The page drawn from the library as now read, where the user was: the grid at its scroll
  // (filtered by the search) when its tab's list `changed`, the item page at its scroll when
  // its item changed (back to the grid when the item is gone), the lightbox on its picture;
  // dialogs stay as they are.
  function redrawInPlace(before, changed) {
    const home = ui.view === 'home';
    if (changed.has(ui.tab)) {
      // A hidden grid is drawn for the way back.
      if (home) itemPages.keepingScroll(navigation.renderCards);
      else navigation.renderCards();
    }
    const current = ui.item;
    if (!home && current) {
      const found = library.findItem(current.type, folderOf(current));
      if (!found) navigation.goBack();
      else if (!sameJsonValue(found, before) || (current.type !== 'projekte' && changed.has('projekte'))) {
        navigation.showCurrentItemAgain();
      }
    }
    lightbox.follow();
  }

  // Only what changed is drawn again: a record read as the page has it (an item the page
  // itself has just created, say) leaves the page as it is.
  async function readChange({ items, whole }) {
    const current = ui.item;
    const before = current && library.findItem(current.type, folderOf(current));
    const changed = await library.readChanges({ items: [...items.values()], whole });
    if (changed.size > 0) redrawInPlace(before, changed);
  }

  async function follow() {
    following = true;
    try {
      while (pending) {
        const change = pending;
        pending = null;
        await readChange(change);
      }
    } finally {
      following = false;
    }
  }

  return {
    // Folders or records changed on disk: the items named are read again (or, when `whole`,
    // the whole library), one change after the other.
    changed(change) {
      if (!library.onDisk() || !library.rootFolder) return;
      pending ??= { items: new Map(), whole: false };
      if (change?.whole) pending.whole = true;
      // The items are named by their folders.
      for (const item of Array.isArray(change?.items) ? change.items : []) {
        if (typeof item?.category !== 'string' || typeof item?.name !== 'string') continue;
        pending.items.set(JSON.stringify([item.category, item.name]), { category: item.category, name: item.name });
      }
      if (!following) follow();
    },

    // Said once for each root folder.
    updatesOff() {
      const root = library.rootFolder ?? '';
      if (offShown.has(root)) return;
      offShown.add(root);
      notice.showToast(t('liveUpdatesOff'));
    },
  };
}
