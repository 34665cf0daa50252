// Where the user is, which several controllers read: the tab, the view shown ('home',
// 'detail', 'project-detail') and the item open (a copy of its record with its `type`, the
// category). Only the navigation controller changes it. No DOM here.
export function createUiState() {
  return { tab: 'personen', view: 'home', item: null };
}
