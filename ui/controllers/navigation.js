// The tabs, the grid of the tab shown (filtered while a search is on), its sort choice, and the
// item pages: which shows, and the way back to the grid.
import { folderOf } from '../folders.js';
import { rememberSortChoice, sortChoice, sortedItems } from '../sorting.js';
import { t } from '../translations.js';

const newItemLabels = { personen: 'newCharacter', orte: 'newLocation' };

// `views`: cards, frame, itemPages, sort. `search`: found(tab) (the items a search on finds,
// null while none is on) and outcome(cards) (what shows beside the grid).
export function createNavigation({ library, ui, views, search }) {
  const { cards, frame, itemPages, sort } = views;

  // Empty galleries that take drops say so when there is a library on disk to copy them into.
  const takesDrops = () => library.onDisk();

  // The grid of the tab shown; while a search is on, only the items it matches, without the
  // new-item card (the cards already drawn are kept, see views/cards.js).
  function renderCards() {
    const tab = ui.tab;
    // The tab's order is made once per library read; a search only picks from it.
    const all = sortedItems(tab, library.data?.[tab] ?? []);
    const found = search.found(tab);
    const matching = found && new Set(found);
    const items = matching ? all.filter((item) => matching.has(item)) : all;
    cards.drawCards(tab, items, found ? null : t(newItemLabels[tab] ?? 'newProject'));
    search.outcome(items.length);
  }

  function showTabSort() {
    sort.showSortChoice(sortChoice(ui.tab));
  }

  // A new sort choice is kept for the tab and applied to its grid at once, where the user was,
  // searching or not.
  function chooseSort(choice) {
    rememberSortChoice(ui.tab, choice);
    showTabSort();
    renderCards();
  }

  function switchTab(tab) {
    ui.tab = tab;
    ui.view = 'home';
    frame.showTab(tab);
    showTabSort();
    frame.showHomeView();
    renderCards();
  }

  function goBack() {
    ui.view = 'home';
    ui.item = null;
    frame.showHomeViewAsLeft();
  }

  function showDetailView(item, type) {
    frame.scrollForItemPage(ui.view === 'home');
    ui.view = 'detail';
    ui.item = { ...item, type };
    // Projects name their characters and locations as their records do.
    const related = (library.data.projekte ?? []).filter((project) => (project[type] ?? []).includes(item.name));
    itemPages.drawItemPage(item, related, takesDrops());
  }

  function showProjectDetailView(project) {
    frame.scrollForItemPage(ui.view === 'home');
    ui.view = 'project-detail';
    ui.item = { ...project, type: 'projekte' };
    itemPages.drawProjectPage(project, takesDrops());
  }

  function showItem(item, type) {
    if (type === 'projekte') showProjectDetailView(item);
    else showDetailView(item, type);
  }

  // Whichever item is current by now is drawn afresh, where the user was on its page.
  function showCurrentItemAgain() {
    const item = ui.item;
    const found = item && library.findItem(item.type, folderOf(item));
    if (!found) return;
    itemPages.keepingScroll(() => showItem(found, item.type));
  }

  // A tag of a record (a character's or location's projects): the tab switches first.
  function openRecordTag(item, type) {
    switchTab(type);
    const found = library.findItem(type, folderOf(item));
    if (found) showItem(found, type);
  }

  // A tag of a name (a project's characters and locations): a name without an item does nothing.
  function openNameTag(name, type) {
    const found = library.findItemNamed(type, name);
    if (!found) return;
    switchTab(type);
    showItem(found, type);
  }

  return {
    renderCards,
    showTabSort,
    chooseSort,
    switchTab,
    goBack,
    showItem,
    showCurrentItemAgain,
    openRecordTag,
    openNameTag,
  };
}
