// The tab's sort choice beside the tabs.

const $ = (id) => document.getElementById(id);

// Shows `choice` as the one chosen.
export function showSortChoice(choice) {
  $('sort-select').value = choice;
}

// `chosen(choice)` for every choice the user makes.
export function bindSort({ chosen }) {
  $('sort-select').addEventListener('change', (event) => chosen(event.target.value));
}
