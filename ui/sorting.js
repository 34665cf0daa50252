// The order of each tab's cards, chosen per tab and kept as the page keeps its language:
// "folder" (as the host listed the folders), "name" (natural and in the language's order:
// "Item 2" before "Item 10", "Zoë" beside "Zoe") or "changed" (the newest first). Equal
// names and times keep the folder order. No DOM here: the choice is views/sort.js's.
import { currentLanguage } from './translations.js';

export const sortChoices = ['folder', 'name', 'changed'];
export const defaultSortChoice = 'folder';

const storageKey = (tab) => `quorivane-sort-${tab}`;

export function sortChoice(tab) {
  try {
    const stored = localStorage.getItem(storageKey(tab));
    return sortChoices.includes(stored) ? stored : defaultSortChoice;
  } catch {
    return defaultSortChoice;
  }
}

export function rememberSortChoice(tab, choice) {
  if (!sortChoices.includes(choice)) return;
  try {
    localStorage.setItem(storageKey(tab), choice);
  } catch {
    // Without storage the choice holds until the page is loaded again.
  }
}

const collators = new Map();

function nameCollator() {
  const language = currentLanguage ?? 'en';
  if (!collators.has(language)) {
    collators.set(language, new Intl.Collator(language, { numeric: true, sensitivity: 'accent' }));
  }
  return collators.get(language);
}

const orders = {
  name: {
    value: (item) => String(item.name ?? ''),
    compare: () => {
      const collator = nameCollator();
      return (a, b) => collator.compare(a.value, b.value);
    },
  },
  changed: {
    value: (item) => (Number.isFinite(item.changed) ? item.changed : 0),
    compare: () => (a, b) => b.value - a.value,
  },
};

// The last order made for each list, used again while the list holds the same records in the
// same places with the same values (a search typed over a big grid asks for it on every key).
const made = new WeakMap();

// `items`, the list of the tab `tab` in folder order, in the order chosen for the tab.
export function sortedItems(tab, items) {
  const choice = sortChoice(tab);
  if (!Object.hasOwn(orders, choice)) return items;
  const order = orders[choice];
  const key = `${choice} ${currentLanguage}`;
  const entries = items.map((item) => ({ item, value: order.value(item) }));
  const last = made.get(items);
  if (last && last.key === key && last.entries.length === entries.length &&
      last.entries.every((entry, i) => entry.item === entries[i].item && entry.value === entries[i].value)) {
    return last.sorted;
  }
  // Array.prototype.sort is stable: ties keep the folder order.
  const sorted = [...entries].sort(order.compare()).map((entry) => entry.item);
  made.set(items, { key, entries, sorted });
  return sorted;
}
