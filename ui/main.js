import {
  currentLanguage, loadLanguage, setLanguage, t, translateMarkedElements,
} from './translations.js';

// ---------------------------------------------------------------------------------------
// State and start-up
// ---------------------------------------------------------------------------------------

loadLanguage();

const state = {
  currentTab: 'personen',
  currentView: 'home',
  currentItem: null,
  editingProject: null,
  rootFolder: null,
  data: { personen: [], orte: [], projekte: [] },
  lightbox: { images: [], currentIndex: 0 },
};

// The sample library shown without the host. These three lists live as long as the page, so
// whatever is added to them while they show is still there when they are taken again.
const dummyData = {
  personen: [
    {
      name: 'Vicki',
      shortPrompt: 'Junge Frau, rote Haare, gruene Augen, sommersprossig, frecher Blick',
      heroImage: null,
      angles: [],
      shots: [],
    },
    {
      name: 'Arko',
      shortPrompt: 'Grosser Mann, dunkle Haare, blaue Augen, markante Gesichtszuege',
      heroImage: null,
      angles: [],
      shots: [],
    },
  ],
  orte: [
    {
      name: 'Raumschiff Kapella',
      shortPrompt: 'Futuristisches Raumschiff-Interior, metallische Oberflaechen, blaue Beleuchtung',
      heroImage: null,
      angles: [],
      shots: [],
    },
  ],
  projekte: [
    {
      name: 'Vickis Erwachen',
      personen: ['Vicki'],
      orte: ['Raumschiff Kapella'],
      shots: [],
      videos: ['intro.mp4', 'scene1.mov'],
    },
  ],
};

// Folder names of the library on disk, by category key.
const categoryFolders = { personen: 'Characters', orte: 'Locations', projekte: 'Projects' };

// The host's command bridge, or null when the page runs without the app. The only code that
// touches it; every call site asks here first.
function bridge() {
  return window.quorivane ?? null;
}

const $ = (id) => document.getElementById(id);

function useDummyData() {
  state.data = { personen: dummyData.personen, orte: dummyData.orte, projekte: dummyData.projekte };
  state.rootFolder = '/dummy/path';
}

async function loadData() {
  const host = bridge();
  if (!host) return;
  try {
    state.data = await host.invoke('scan_structure', {});
  } catch (error) {
    console.error('Error loading data:', error);
    useDummyData();
  }
}

async function refreshData() {
  await loadData();
  renderCards();
}

async function selectFolder() {
  const host = bridge();
  if (!host) {
    alert(t('demoMode'));
    useDummyData();
    showMainApp();
    return;
  }
  let chosen;
  try {
    chosen = await host.invoke('select_root_folder', {});
  } catch (error) {
    console.error('Error selecting folder:', error);
    return;
  }
  if (!chosen) return;
  state.rootFolder = chosen;
  await loadData();
  showMainApp();
}

function showWelcomeScreen() {
  $('welcome-screen').classList.remove('hidden');
  $('main-app').classList.add('hidden');
}

function showMainApp() {
  $('welcome-screen').classList.add('hidden');
  $('main-app').classList.remove('hidden');
  renderCards();
}

async function init() {
  applyTranslations();

  const host = bridge();
  if (host) {
    let root = null;
    let ready = true;
    try {
      root = await host.invoke('get_root_folder', {});
    } catch (error) {
      console.warn('Host not ready, using dummy data:', error);
      ready = false;
    }
    if (!ready) {
      useDummyData();
      showMainApp();
    } else if (root) {
      state.rootFolder = root;
      await loadData();
      showMainApp();
    } else {
      showWelcomeScreen();
    }
  } else {
    console.log('Running without the host, using dummy data');
    useDummyData();
    showMainApp();
  }

  setupEventListeners();
  // Tells tests and tools that start-up has finished.
  document.documentElement.dataset.ready = 'true';
}

function setupEventListeners() {
  $('select-folder-btn').addEventListener('click', selectFolder);

  $('refresh-btn').addEventListener('click', refreshData);
  $('open-root-folder-btn').addEventListener('click', openRootFolder);
  $('settings-btn').addEventListener('click', openSettings);

  for (const tab of document.querySelectorAll('.tab[data-tab]')) {
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  }
  for (const button of document.querySelectorAll('.tab-folder-btn[data-folder]')) {
    button.addEventListener('click', () => openCategoryFolder(button.dataset.folder));
  }

  for (const button of document.querySelectorAll('.back-btn')) {
    button.addEventListener('click', goBack);
  }
  for (const button of document.querySelectorAll('.detail-view .folder-btn[data-folder]')) {
    button.addEventListener('click', () => openFolder(button.dataset.folder));
  }
  $('open-project-folder-btn').addEventListener('click', openProjectFolder);
  $('open-profile-btn').addEventListener('click', openProfile);
  $('edit-project-persons-btn').addEventListener('click', () => openProjectModal(state.currentItem));
  $('edit-project-locations-btn').addEventListener('click', () => openProjectModal(state.currentItem));
  $('edit-prompt-btn').addEventListener('click', openEditPromptModal);

  setupDialogListeners();
  setupLightboxListeners();

  document.addEventListener('keydown', handleKeydown);
}

function handleKeydown(event) {
  if (state.lightbox.images.length > 0) {
    if (event.key === 'Escape') closeLightbox();
    else if (event.key === 'ArrowLeft') navigateLightbox(-1);
    else if (event.key === 'ArrowRight') navigateLightbox(1);
  } else if (event.key === 'Escape') {
    closeAllModals();
  }
}

// ---------------------------------------------------------------------------------------
// Translations
// ---------------------------------------------------------------------------------------

function applyTranslations() {
  translateMarkedElements();
  // The new-item card's label follows the language.
  if (state.currentView === 'home') renderCards();
}

function changeLanguage(lang) {
  setLanguage(lang);
  applyTranslations();
}

// ---------------------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------------------

function switchTab(tab) {
  state.currentTab = tab;
  state.currentView = 'home';
  for (const button of document.querySelectorAll('.tab[data-tab]')) {
    button.classList.toggle('active', button.dataset.tab === tab);
  }
  showHomeView();
  renderCards();
}

function showHomeView() {
  $('home-view').classList.remove('hidden');
  $('detail-view').classList.add('hidden');
  $('project-detail-view').classList.add('hidden');
}

// Leaves the grid as last drawn.
// Where the grid was scrolled to when an item page opened, so Back returns to the same place
// in a long grid while the page itself opens at its top.
let gridScrollTop = 0;

function showItemPage() {
  if (state.currentView === 'home') gridScrollTop = window.scrollY;
  window.scrollTo(0, 0);
}

function goBack() {
  state.currentView = 'home';
  state.currentItem = null;
  showHomeView();
  window.scrollTo(0, gridScrollTop);
}

async function openRootFolder() {
  const host = bridge();
  if (!state.rootFolder || !host) return;
  try {
    await host.invoke('open_folder', { path: state.rootFolder });
  } catch (error) {
    console.error('Error opening root folder:', error);
  }
}

// The folder buttons beside the tabs, by their data-folder.
const tabFolders = {
  characters: categoryFolders.personen,
  locations: categoryFolders.orte,
  projects: categoryFolders.projekte,
};

async function openCategoryFolder(category) {
  const host = bridge();
  if (!state.rootFolder || !host) return;
  if (!Object.hasOwn(tabFolders, category)) return;
  try {
    await host.invoke('open_folder', { path: `${state.rootFolder}/${tabFolders[category]}` });
  } catch (error) {
    console.error('Error opening category folder:', error);
  }
}

// ---------------------------------------------------------------------------------------
// Views: card grid
// ---------------------------------------------------------------------------------------

const newItemLabels = { personen: 'newCharacter', orte: 'newLocation' };

function excerpt(prompt) {
  return prompt ? `${prompt.slice(0, 50)}...` : '';
}

function el(tag, className, text) {
  const element = document.createElement(tag);
  // setAttribute is markedly cheaper than className and dataset in WebKit; it counts when
  // thousands of cards are drawn.
  if (className) element.setAttribute('class', className);
  if (text !== undefined) element.textContent = text;
  return element;
}

// WebKit starts work for every <img> that gets a src, lazy or not, which makes thousands of
// cards slow to draw. A card's picture gets its src only when the card comes near the
// viewport. The card is watched, not the picture: off-screen cards are not laid out inside.
const cardPictures = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    const card = entry.target;
    cardPictures.unobserve(card);
    const img = card.querySelector('img[data-src]');
    img.src = img.getAttribute('data-src');
  }
}, { rootMargin: '600px 0px' });

// Watching is not free either: the first pictures are watched at once, the rest a batch at a
// time after the grid shows. A newer grid stops the batches of an older one.
const pictureBatch = 500;
let pictureWatch = 0;

function watchPictures(cards) {
  const run = ++pictureWatch;
  cardPictures.disconnect();
  const watch = (from) => {
    if (run !== pictureWatch) return;
    const end = Math.min(from + pictureBatch, cards.length);
    for (let i = from; i < end; ++i) cardPictures.observe(cards[i]);
    if (end < cards.length) setTimeout(watch, 0, end);
  };
  watch(0);
}

// What a click on a card of the grid as last drawn does.
let cardClick = () => {};

// Cards are cloned from two prototypes, which is cheaper than building each one anew.
function cardPrototype(withPicture) {
  const card = el('div', 'card');
  const picture = el('div', withPicture ? 'card-image' : 'card-image card-placeholder', withPicture ? undefined : '👤');
  if (withPicture) {
    const img = document.createElement('img');
    img.setAttribute('loading', 'lazy');
    img.setAttribute('decoding', 'async');
    picture.appendChild(img);
  }
  const content = el('div', 'card-content');
  content.appendChild(el('div', 'card-title', ' '));
  content.appendChild(el('div', 'card-prompt', ' '));
  card.appendChild(picture);
  card.appendChild(content);
  return card;
}

const pictureCard = cardPrototype(true);
const placeholderCard = cardPrototype(false);

// Draws the whole grid in one go; nothing here reads layout.
function renderCards() {
  const tab = state.currentTab;
  const items = state.data?.[tab] ?? [];
  const fragment = document.createDocumentFragment();
  const pictured = [];

  for (const item of items) {
    const card = (item.heroImage ? pictureCard : placeholderCard).cloneNode(true);
    card.setAttribute('data-name', item.name);
    if (item.heroImage) {
      const img = card.firstChild.firstChild;
      img.setAttribute('alt', item.name);
      img.setAttribute('data-src', item.heroImage);
      pictured.push(card);
    }
    const content = card.lastChild;
    content.firstChild.firstChild.data = item.name;
    content.lastChild.firstChild.data = excerpt(item.shortPrompt);
    fragment.appendChild(card);
  }

  const add = el('div', 'card card-new');
  add.setAttribute('data-action', 'add');
  add.append(el('div', 'card-new-icon', '+'), el('div', 'card-new-label', t(newItemLabels[tab] ?? 'newProject')));
  fragment.appendChild(add);

  // Looks the name up in the list as it was drawn.
  cardClick = (card) => {
    if (card.getAttribute('data-action') === 'add') {
      openNewModal();
      return;
    }
    const name = card.getAttribute('data-name');
    const item = items.find((entry) => entry.name === name);
    if (!item) return;
    if (tab === 'projekte') showProjectDetailView(item);
    else showDetailView(item, tab);
  };

  $('cards-container').replaceChildren(fragment);
  watchPictures(pictured);
}

// One handler for all cards, so that a grid of thousands costs no more listeners than one.
$('cards-container').addEventListener('click', (event) => {
  const card = event.target.closest('.card');
  if (card) cardClick(card);
});

// ---------------------------------------------------------------------------------------
// Views: item pages
// ---------------------------------------------------------------------------------------

function showDetailView(item, type) {
  showItemPage();
  state.currentView = 'detail';
  state.currentItem = { ...item, type };

  $('detail-view').classList.remove('hidden');
  $('home-view').classList.add('hidden');
  $('project-detail-view').classList.add('hidden');

  $('detail-title').textContent = item.name;
  showPrompt(item.shortPrompt);

  const hero = $('detail-hero-image');
  if (item.heroImage) {
    hero.src = item.heroImage;
    hero.alt = item.name;
    hero.classList.remove('hidden');
  } else {
    hero.removeAttribute('src');
    hero.alt = '';
    hero.classList.add('hidden');
  }

  renderGallery($('angles-gallery'), item.angles ?? []);
  renderGallery($('shots-gallery'), item.shots ?? []);

  const related = (state.data.projekte ?? []).filter((project) => (project[type] ?? []).includes(item.name));
  renderTags($('related-projects'), related, 'projekte');
}

// The prompt box: the prompt as plain text with its line breaks, or the no-prompt note.
function showPrompt(prompt) {
  $('detail-prompt').textContent = prompt || t('noPrompt');
}

function showProjectDetailView(project) {
  showItemPage();
  state.currentView = 'project-detail';
  state.currentItem = { ...project, type: 'projekte' };

  $('project-detail-view').classList.remove('hidden');
  $('home-view').classList.add('hidden');
  $('detail-view').classList.add('hidden');

  $('project-detail-title').textContent = project.name;
  renderGallery($('project-shots-gallery'), project.shots ?? []);
  renderVideosList(project.videos ?? []);
  renderTagsClickable($('project-persons-tags'), project.personen ?? [], 'personen');
  renderTagsClickable($('project-locations-tags'), project.orte ?? [], 'orte');
}

function emptyNote(key) {
  return el('div', 'empty-state', t(key));
}

function renderGallery(container, images) {
  if (images.length === 0) {
    container.replaceChildren(emptyNote('noImages'));
    return;
  }
  const fragment = document.createDocumentFragment();
  images.forEach((url, index) => {
    const tile = el('div', 'gallery-item');
    tile.dataset.index = String(index);
    const img = document.createElement('img');
    img.loading = 'lazy';
    img.decoding = 'async';
    img.alt = `Image ${index + 1}`;
    img.src = url;
    tile.append(img);
    tile.addEventListener('click', () => openLightbox(images, index));
    fragment.append(tile);
  });
  container.replaceChildren(fragment);
}

function renderVideosList(videos) {
  const container = $('project-videos-list');
  if (videos.length === 0) {
    container.replaceChildren(emptyNote('noVideos'));
    return;
  }
  const fragment = document.createDocumentFragment();
  for (const name of videos) {
    const tile = el('div', 'gallery-item video-item');
    tile.append(el('span', 'video-icon', '🎬'), el('span', 'video-name', name));
    fragment.append(tile);
  }
  container.replaceChildren(fragment);
}

function tag(name, type, onClick) {
  const element = el('span', 'tag', name);
  element.dataset.name = name;
  element.dataset.type = type;
  element.addEventListener('click', onClick);
  return element;
}

function findItem(type, name) {
  return (state.data[type] ?? []).find((item) => item.name === name);
}

function showItem(item, type) {
  if (type === 'projekte') showProjectDetailView(item);
  else showDetailView(item, type);
}

// Tags of records (a character's or location's projects): the tab switches first.
function renderTags(container, items, type) {
  if (items.length === 0) {
    container.replaceChildren(emptyNote('none'));
    return;
  }
  container.replaceChildren(...items.map((item) => tag(item.name, type, () => {
    switchTab(type);
    const found = findItem(type, item.name);
    if (found) showItem(found, type);
  })));
}

// Tags of names (a project's characters and locations): a name without an item does nothing.
function renderTagsClickable(container, names, type) {
  if (names.length === 0) {
    container.replaceChildren(emptyNote('none'));
    return;
  }
  container.replaceChildren(...names.map((name) => tag(name, type, () => {
    const found = findItem(type, name);
    if (!found) return;
    switchTab(type);
    showItem(found, type);
  })));
}

// Folders of the item shown, by the button's data-folder.
const itemSubfolders = { foundation: 'Foundation', angles: 'Angles', shots: 'Shots' };
const projectSubfolders = { 'project-shots': 'Shots', 'project-videos': 'Videos' };

function itemFolder(item) {
  const category = item.type === 'personen' ? categoryFolders.personen : categoryFolders.orte;
  return `${state.rootFolder}/${category}/${item.name}`;
}

async function openFolder(folderType) {
  const host = bridge();
  const item = state.currentItem;
  if (!item || !host) {
    console.log('Cannot open folder: no current item or no host');
    return;
  }
  let path;
  if (Object.hasOwn(projectSubfolders, folderType)) {
    path = `${state.rootFolder}/${categoryFolders.projekte}/${item.name}/${projectSubfolders[folderType]}`;
  } else if (Object.hasOwn(itemSubfolders, folderType)) {
    path = `${itemFolder(item)}/${itemSubfolders[folderType]}`;
  } else {
    console.log('Unknown folder:', folderType);
    return;
  }
  console.log('Opening folder:', path);
  try {
    await host.invoke('open_folder', { path });
  } catch (error) {
    console.error('Error opening folder:', error);
    alert(`${t('errorOpeningFolder')}: ${error}`);
  }
}

async function openProjectFolder() {
  const host = bridge();
  const item = state.currentItem;
  if (!state.rootFolder || !item || !host) return;
  try {
    await host.invoke('open_folder', { path: `${state.rootFolder}/${categoryFolders.projekte}/${item.name}` });
  } catch (error) {
    console.error('Error opening project folder:', error);
  }
}

async function openProfile() {
  const host = bridge();
  const item = state.currentItem;
  if (!item || !host) return;
  try {
    await host.invoke('open_profile', { path: `${itemFolder(item)}/Foundation/_profile.txt`, name: item.name });
  } catch (error) {
    console.error('Error opening profile:', error);
    alert(`${t('errorOpeningProfile')}: ${error}`);
  }
}

// ---------------------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------------------

const modalIds = ['person-modal', 'location-modal', 'project-modal', 'edit-prompt-modal', 'settings-modal'];

function openModal(id) {
  $(id).classList.add('active');
}

function closeAllModals() {
  for (const id of modalIds) $(id).classList.remove('active');
}

function setupDialogListeners() {
  for (const button of document.querySelectorAll('[data-close-modal]')) {
    button.addEventListener('click', closeAllModals);
  }
  // A click on the dimmed overlay closes; a click inside the box does not.
  for (const id of modalIds) {
    const overlay = $(id);
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) closeAllModals();
    });
  }
  $('settings-language-select').addEventListener('change', (event) => changeLanguage(event.target.value));
  $('open-root-folder-settings-btn').addEventListener('click', openRootFolder);
  $('change-folder-btn').addEventListener('click', changeFolder);
}

function openNewModal() {
  if (state.currentTab === 'personen' || state.currentTab === 'orte') {
    const prefix = state.currentTab === 'personen' ? 'person' : 'location';
    $(`${prefix}-name`).value = '';
    $(`${prefix}-prompt`).value = '';
    openModal(`${prefix}-modal`);
    $(`${prefix}-name`).focus();
  } else {
    openProjectModal(null);
  }
}

function fillCheckboxes(container, items, checkedNames, emptyKey) {
  if (items.length === 0) {
    container.replaceChildren(emptyNote(emptyKey));
    return;
  }
  container.replaceChildren(...items.map((item) => {
    const label = el('label', 'checkbox-item');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.value = item.name;
    box.checked = checkedNames.includes(item.name);
    label.append(box, el('span', '', item.name));
    return label;
  }));
}

function openProjectModal(existingProject) {
  state.editingProject = existingProject;
  const editing = Boolean(existingProject);
  $('project-modal-title').textContent = t(editing ? 'editProjectTitle' : 'newProjectTitle');
  $('create-project-btn').textContent = t(editing ? 'save' : 'create');
  $('project-name').value = editing ? existingProject.name : '';
  fillCheckboxes($('project-persons-checkboxes'), state.data.personen ?? [],
                 editing ? existingProject.personen ?? [] : [], 'noCharacters');
  fillCheckboxes($('project-locations-checkboxes'), state.data.orte ?? [],
                 editing ? existingProject.orte ?? [] : [], 'noLocations');
  openModal('project-modal');
  if (!editing) $('project-name').focus();
}

function openEditPromptModal() {
  if (!state.currentItem) return;
  $('edit-prompt-text').value = state.currentItem.shortPrompt ?? '';
  openModal('edit-prompt-modal');
  $('edit-prompt-text').focus();
}

function openSettings() {
  $('settings-language-select').value = currentLanguage ?? 'en';
  $('current-folder-path').textContent = state.rootFolder || '-';
  openModal('settings-modal');
}

// The settings dialog's way to another root folder; it comes back showing the folder in use.
async function changeFolder() {
  closeAllModals();
  await selectFolder();
  if (state.rootFolder) openSettings();
}

// ---------------------------------------------------------------------------------------
// Lightbox and drops
// ---------------------------------------------------------------------------------------

function openLightbox(images, startIndex) {
  state.lightbox.images = images;
  state.lightbox.currentIndex = startIndex;
  updateLightboxImage();
  $('lightbox').classList.add('active');
}

function closeLightbox() {
  $('lightbox').classList.remove('active');
  state.lightbox.images = [];
  state.lightbox.currentIndex = 0;
}

// No wrap-around: past either end nothing happens.
function navigateLightbox(direction) {
  const next = state.lightbox.currentIndex + direction;
  if (next < 0 || next >= state.lightbox.images.length) return;
  state.lightbox.currentIndex = next;
  updateLightboxImage();
}

function updateLightboxImage() {
  const url = state.lightbox.images[state.lightbox.currentIndex];
  if (url) $('lightbox-image').src = url;
}

function setupLightboxListeners() {
  const lightbox = $('lightbox');
  $('lightbox-close').addEventListener('click', closeLightbox);
  $('lightbox-prev').addEventListener('click', () => navigateLightbox(-1));
  $('lightbox-next').addEventListener('click', () => navigateLightbox(1));
  // Only the dark backdrop itself closes.
  lightbox.addEventListener('click', (event) => {
    if (event.target === lightbox) closeLightbox();
  });
}

// The hero section and the three gallery grids take dropped pictures.
function setupDropZones() {
}

// ---------------------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------------------

function start() {
  init();
  setTimeout(setupDropZones, 100);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
