// The sort choice of the tab shown: what the choice shows, and a new choice kept for the tab
// and applied to its grid at once (where the user was, searching or not). No DOM here.
import { renderCards } from './controller.js';
import { rememberSortChoice, sortChoice } from './sorting.js';
import { state } from './state.js';
import { showSortChoice } from './views/sort.js';

export function showTabSort() {
  showSortChoice(sortChoice(state.currentTab));
}

export function chooseSort(choice) {
  rememberSortChoice(state.currentTab, choice);
  showTabSort();
  renderCards();
}
