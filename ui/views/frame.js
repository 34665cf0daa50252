// The page's frame: the welcome screen or the main screen, the header's buttons, the tabs,
// the home view beside the item pages, the page's own texts in the language of the moment, and
// the keys.

import { t } from '../translations.js';

const $ = (id) => document.getElementById(id);

// Runs `callback` once the page's markup has been parsed.
export function whenParsed(callback) {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', callback);
  else callback();
}

// Tells tests and tools that start-up has finished.
export function markReady() {
  document.documentElement.dataset.ready = 'true';
}

export function showWelcomeScreen() {
  $('welcome-screen').classList.remove('hidden');
  $('main-app').classList.add('hidden');
}

export function showMainScreen() {
  $('welcome-screen').classList.add('hidden');
  $('main-app').classList.remove('hidden');
}

export function bindFrame({ selectFolder, refresh, openRootFolder, openSettings, switchTab, openCategoryFolder }) {
  $('select-folder-btn').addEventListener('click', selectFolder);

  $('refresh-btn').addEventListener('click', refresh);
  $('open-root-folder-btn').addEventListener('click', openRootFolder);
  $('settings-btn').addEventListener('click', openSettings);

  for (const tab of document.querySelectorAll('.tab[data-tab]')) {
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  }
  for (const button of document.querySelectorAll('.tab-folder-btn[data-folder]')) {
    button.addEventListener('click', () => openCategoryFolder(button.dataset.folder));
  }
}

// Every key pressed on the page goes to `handler`.
export function bindKeys(handler) {
  document.addEventListener('keydown', handler);
}

// Marks the tab `tab` as the one shown.
export function showTab(tab) {
  for (const button of document.querySelectorAll('.tab[data-tab]')) {
    button.classList.toggle('active', button.dataset.tab === tab);
  }
}

export function showHomeView() {
  $('home-view').classList.remove('hidden');
  $('detail-view').classList.add('hidden');
  $('project-detail-view').classList.add('hidden');
}

// Leaves the grid as last drawn.
// Where the grid was scrolled to when an item page opened, so Back returns to the same place
// in a long grid while the page itself opens at its top.
let gridScrollTop = 0;

// An item page opens at its top; `fromGrid` when the grid showed until now.
export function scrollForItemPage(fromGrid) {
  if (fromGrid) gridScrollTop = window.scrollY;
  window.scrollTo(0, 0);
}

// How far down the grid was when it was left for an item page.
export const gridPlace = () => gridScrollTop;

// The home view again, where the grid was left.
export function showHomeViewAsLeft() {
  showHomeView();
  window.scrollTo(0, gridScrollTop);
}

// Sets every marked element of root from t: whole text, then placeholders, then tooltips.
// Only text and attributes are set, never markup.
export function translateMarkedElements(root = document) {
  for (const element of root.querySelectorAll('[data-i18n]')) {
    element.textContent = t(element.dataset.i18n);
  }
  for (const element of root.querySelectorAll('[data-i18n-placeholder]')) {
    element.setAttribute('placeholder', t(element.dataset.i18nPlaceholder));
  }
  for (const element of root.querySelectorAll('[data-i18n-title]')) {
    element.setAttribute('title', t(element.dataset.i18nTitle));
  }
}
