import {
  currentLanguage, languageOptions, loadLanguage, setLanguage, t, translateMarkedElements,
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
  // Whether the sample library shows in place of one read from disk (see useDummyData).
  sample: false,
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

// The sample library stands for no folder on disk. The settings dialog shows "/dummy/path" for
// it, but no command is sent for it: while it shows, whatever would open or change something
// on disk says so instead (sampleOnly). `failure`, the host's error text, is given when the
// library could not be read; the notice above the main area then shows it, with a Retry.
function useDummyData(failure) {
  state.data = { personen: dummyData.personen, orte: dummyData.orte, projekte: dummyData.projekte };
  state.rootFolder = '/dummy/path';
  state.sample = true;
  showSampleNotice(failure);
}

function showSampleNotice(failure) {
  $('sample-notice').classList.toggle('hidden', failure === undefined);
  $('sample-notice-error').textContent = failure === undefined ? '' : String(failure);
}

// While the sample library shows: says that nothing on disk is touched, and answers true.
function sampleOnly() {
  if (!state.sample) return false;
  alert(t('sampleNothingOnDisk'));
  return true;
}

async function loadData() {
  const host = bridge();
  if (!host) return;
  try {
    state.data = await host.invoke('scan_structure', {});
    state.sample = false;
    showSampleNotice(undefined);
  } catch (error) {
    console.error('Error loading data:', error);
    useDummyData(error ?? '');
  }
}

async function refreshData() {
  // The sample library knows no root folder: the saved one is looked up again, as at start.
  if (state.sample && bridge()) {
    await startWithHost(bridge());
    return;
  }
  await loadData();
  renderCards();
}

// The notice's Retry: the lookup and the scan of the start once more.
async function retryLibrary() {
  const button = $('sample-retry-btn');
  const host = bridge();
  if (!host || button.disabled) return;
  button.disabled = true;
  try {
    await startWithHost(host);
  } finally {
    button.disabled = false;
  }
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
    // The choice could not be made or kept (the settings file unwritable, say): what was
    // shown before stays.
    console.error('Error selecting folder:', error);
    alert(`${t('errorSelectingFolder')}: ${error}`);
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

// Asks the host for the saved root folder and shows its library; the welcome screen when none
// is saved; the sample library under the notice when the lookup or the scan fails.
async function startWithHost(host) {
  let root;
  try {
    root = await host.invoke('get_root_folder', {});
  } catch (error) {
    console.warn('Host not ready, using dummy data:', error);
    useDummyData(error ?? '');
    showMainApp();
    return;
  }
  if (!root) {
    showWelcomeScreen();
    return;
  }
  state.rootFolder = root;
  await loadData();
  showMainApp();
}

async function init() {
  applyTranslations();

  const host = bridge();
  if (host) {
    await startWithHost(host);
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
  $('sample-retry-btn').addEventListener('click', retryLibrary);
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
  } else if (event.key === 'Tab') {
    keepTabInDialog(event);
  }
}

// ---------------------------------------------------------------------------------------
// Translations
// ---------------------------------------------------------------------------------------

function applyTranslations() {
  translateMarkedElements();
  labelRevealButton();
  // The new-item card's label follows the language.
  if (state.currentView === 'home') renderCards();
}

// The lightbox's reveal button names the Finder on macOS (the same in both languages) and
// the folder elsewhere.
function labelRevealButton() {
  const onMac = /^Mac/i.test(navigator.platform ?? '');
  const label = onMac ? 'Reveal in Finder' : t('showInFolder');
  $('lightbox-reveal').textContent = `📁 ${label}`;
  $('lightbox-reveal').title = label;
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
  if (sampleOnly() || !state.rootFolder || !host) return;
  try {
    await host.invoke('open_folder', { path: state.rootFolder });
  } catch (error) {
    console.error('Error opening root folder:', error);
    alert(`${t('errorOpeningFolder')}: ${error}`);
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
  if (!Object.hasOwn(tabFolders, category)) return;
  if (sampleOnly() || !state.rootFolder || !host) return;
  try {
    await host.invoke('open_folder', { path: `${state.rootFolder}/${tabFolders[category]}` });
  } catch (error) {
    console.error('Error opening category folder:', error);
    alert(`${t('errorOpeningFolder')}: ${error}`);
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
// viewport, and loses it again when the card is far away, so that only the pictures around
// the viewport stay decoded. The card is watched, not the picture.
const cardPictures = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const img = entry.target.firstChild.firstChild;
    if (entry.isIntersecting) img.setAttribute('src', img.getAttribute('data-src'));
    // A hidden grid (an item page is open) reports every card as far away; keep its pictures
    // for the way back.
    else if (entry.boundingClientRect.height > 0 && img.hasAttribute('src')) img.removeAttribute('src');
  }
}, { rootMargin: '1200px 0px' });

// The grid is drawn in chunks of cards. A chunk off screen is neither laid out nor painted,
// and only the cards of chunks near the viewport are watched for their pictures, so that a
// frame costs the same with 50 cards or 50,000.
const chunkCards = new WeakMap();
const nearChunks = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const cards = chunkCards.get(entry.target) ?? [];
    if (entry.isIntersecting) {
      entry.target.classList.add('near');
      for (const card of cards) cardPictures.observe(card);
    } else if (entry.boundingClientRect.height > 0) {
      entry.target.classList.remove('near');
      for (const card of cards) {
        cardPictures.unobserve(card);
        card.firstChild.firstChild.removeAttribute('src');
      }
    }
  }
}, { rootMargin: '2400px 0px' });

// What a click on a card of the grid as last drawn does.
let cardClick = () => {};

// A person's silhouette, drawn in the palette (styles.css) where a card has no picture.
function silhouette() {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', 'placeholder-silhouette');
  svg.setAttribute('viewBox', '0 0 64 64');
  svg.setAttribute('aria-hidden', 'true');
  const head = document.createElementNS(ns, 'circle');
  head.setAttribute('cx', '32');
  head.setAttribute('cy', '21');
  head.setAttribute('r', '12');
  const shoulders = document.createElementNS(ns, 'path');
  shoulders.setAttribute('d', 'M8 60c0-13 10.7-22 24-22s24 9 24 22z');
  svg.append(head, shoulders);
  return svg;
}

// Cards are cloned from two prototypes, which is cheaper than building each one anew.
function cardPrototype(withPicture) {
  const card = el('div', 'card');
  const picture = el('div', withPicture ? 'card-image' : 'card-image card-placeholder');
  if (withPicture) {
    const img = document.createElement('img');
    img.setAttribute('loading', 'lazy');
    img.setAttribute('decoding', 'async');
    picture.appendChild(img);
  } else {
    picture.appendChild(silhouette());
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

// The first chunk is drawn at once and fills a screen or two; a big grid gets the rest a chunk
// per frame, so that the grid shows at once and the page stays responsive while thousands of
// cards are added. Chunks hold whole rows, so the grid reads as one: the number of columns is
// worked out the way the stylesheet's grid does it (columns of at least 250px, a 1.5rem gap).
// Nothing here reads layout but the width of the emptied grid. A newer grid stops the chunks
// of an older one.
const firstRows = 12;
const chunkSize = 240;

// The grid's width: a hidden grid has none, and the window's, less the page's padding, is the
// best guess then.
function gridWidth(container, rem) {
  return container.clientWidth || Math.max(0, document.documentElement.clientWidth - 4 * rem);
}

function gridColumns(container) {
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  return Math.max(1, Math.floor((gridWidth(container, rem) + 1.5 * rem) / (250 + 1.5 * rem)));
}

// About the height `count` cards will take, so that a chunk not yet drawn holds its place.
function chunkHeight(container, columns, count) {
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const gap = 1.5 * rem;
  const cardWidth = (gridWidth(container, rem) - gap * (columns - 1)) / columns;
  const rows = Math.ceil(count / columns);
  return Math.round(rows * (cardWidth * 0.75 + 5.5 * rem) + (rows - 1) * gap);
}

let gridRun = 0;

function cardFor(item, pictured) {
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
  return card;
}

function fillChunk(chunk, items, from, to, add) {
  const fragment = document.createDocumentFragment();
  const pictured = [];
  for (let i = from; i < to; ++i) fragment.appendChild(cardFor(items[i], pictured));
  if (add) fragment.appendChild(add);
  chunk.appendChild(fragment);
  chunkCards.set(chunk, pictured);
  // Already near the viewport: its pictures are due now.
  if (chunk.classList.contains('near')) for (const card of pictured) cardPictures.observe(card);
}

function renderCards() {
  const run = ++gridRun;
  const tab = state.currentTab;
  const items = state.data?.[tab] ?? [];
  const container = $('cards-container');

  const add = el('div', 'card card-new');
  add.setAttribute('data-action', 'add');
  add.append(el('div', 'card-new-icon', '+'), el('div', 'card-new-label', t(newItemLabels[tab] ?? 'newProject')));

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

  cardPictures.disconnect();
  nearChunks.disconnect();
  container.replaceChildren();
  const columns = gridColumns(container);
  drawnColumns = columns;
  const later = columns * Math.max(1, Math.floor(chunkSize / columns));

  // Every chunk is placed at once, empty but holding its place, so that the page's height
  // stays put while the later ones fill; the first is filled at once and counts as near.
  const chunks = [];
  for (let from = 0, size = columns * firstRows; from < items.length || from === 0; from += size, size = later) {
    const chunk = el('div', from === 0 ? 'cards-chunk near' : 'cards-chunk');
    const to = Math.min(from + size, items.length);
    if (from > 0) chunk.style.containIntrinsicSize = `auto 1000px auto ${chunkHeight(container, columns, to - from)}px`;
    chunks.push({ chunk, from, to });
    chunkCards.set(chunk, []);
  }
  container.replaceChildren(...chunks.map(({ chunk }) => chunk));
  for (const { chunk } of chunks) nearChunks.observe(chunk);

  // The new-item card closes the last chunk. The later chunks fill one per frame, each after
  // the frame has been painted; they are off screen and not laid out, so this is cheap.
  const fill = (index) => {
    if (run !== gridRun) return;
    const { chunk, from, to } = chunks[index];
    fillChunk(chunk, items, from, to, index === chunks.length - 1 ? add : null);
    if (index + 1 < chunks.length) requestAnimationFrame(() => setTimeout(fill, 0, index + 1));
  };
  fill(0);
}

// When the window's width changes the number of columns, the chunks' rows would no longer
// line up: the grid is drawn again (an open item page keeps it for the way back).
let drawnColumns = 0;
new ResizeObserver(() => {
  const container = $('cards-container');
  if (drawnColumns === 0 || state.currentView !== 'home' || container.clientWidth === 0) return;
  if (gridColumns(container) !== drawnColumns) renderCards();
}).observe($('cards-container'));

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

// Galleries that take dropped pictures say so while empty, when there is a library on disk to
// copy them into (not without the host, nor on the sample library).
function renderGallery(container, images) {
  if (images.length === 0) {
    const takesDrops = dropZoneKinds.some(([id]) => id === container.id) && bridge() && !state.sample;
    container.replaceChildren(emptyNote(takesDrops ? 'noImagesDrop' : 'noImages'));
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
  makeImagesDraggable(container);
}

function renderVideosList(videos) {
  const container = $('project-videos-list');
  if (videos.length === 0) {
    container.replaceChildren(emptyNote('noVideos'));
    return;
  }
  const fragment = document.createDocumentFragment();
  // A tile is a button: a click, Enter or Space plays the video.
  for (const name of videos) {
    const tile = el('button', 'gallery-item video-item');
    tile.type = 'button';
    tile.dataset.name = name;
    const glyph = el('span', 'video-icon', '🎬');
    glyph.setAttribute('aria-hidden', 'true');
    tile.append(glyph, el('span', 'video-name', name));
    tile.addEventListener('click', () => openVideo(name));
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
  if (item && sampleOnly()) return;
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
  if (!item || sampleOnly() || !state.rootFolder || !host) return;
  try {
    await host.invoke('open_folder', { path: `${state.rootFolder}/${categoryFolders.projekte}/${item.name}` });
  } catch (error) {
    console.error('Error opening project folder:', error);
    alert(`${t('errorOpeningFolder')}: ${error}`);
  }
}

// Hands a video of the project shown to the system's player for it.
async function openVideo(name) {
  const host = bridge();
  const item = state.currentItem;
  if (!item || sampleOnly() || !state.rootFolder || !host) return;
  const path = `${state.rootFolder}/${categoryFolders.projekte}/${item.name}/${projectSubfolders['project-videos']}/${name}`;
  try {
    await host.invoke('open_file', { path });
  } catch (error) {
    console.error('Error opening file:', error);
    alert(`${t('errorOpeningFile')}: ${error}`);
  }
}

async function openProfile() {
  const host = bridge();
  const item = state.currentItem;
  if (!item || sampleOnly() || !host) return;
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

// Each dialog's first field, which has the focus while the dialog opens.
const firstFields = {
  'person-modal': 'person-name',
  'location-modal': 'location-name',
  'project-modal': 'project-name',
  'edit-prompt-modal': 'edit-prompt-text',
  'settings-modal': 'settings-language-select',
};

// What had the focus before a dialog opened; it has it again when the dialogs close.
let focusBeforeDialog = null;

// Opens a dialog with its first field ready for typing, a text already there with the caret
// at its end. The overlay is visible from the start of its fade (styles.css), so the field
// takes the focus now and no key typed right after the click is lost.
function openModal(id) {
  const overlay = $(id);
  if (!openDialog()) focusBeforeDialog = document.activeElement;
  overlay.classList.add('active');
  const field = $(firstFields[id]);
  field.focus();
  if (typeof field.setSelectionRange === 'function') field.setSelectionRange(field.value.length, field.value.length);
}

function openDialog() {
  return modalIds.map($).find((overlay) => overlay.classList.contains('active')) ?? null;
}

function closeAllModals() {
  const wasOpen = openDialog() !== null;
  for (const id of modalIds) $(id).classList.remove('active');
  const previous = focusBeforeDialog;
  focusBeforeDialog = null;
  if (!wasOpen) return;
  if (previous?.isConnected) previous.focus();
  // Nothing to go back to (or it cannot take the focus): none of the closed dialogs keeps it.
  const focused = document.activeElement;
  if (modalIds.some((id) => $(id).contains(focused))) focused.blur();
}

// Tab and Shift+Tab go round the open dialog's controls instead of leaving for the page
// behind its overlay.
function keepTabInDialog(event) {
  const overlay = openDialog();
  if (!overlay) return;
  const controls = [...overlay.querySelectorAll('button, input, select, textarea, [tabindex]')]
    .filter((control) => !control.disabled && control.tabIndex >= 0 && control.getClientRects().length > 0);
  if (controls.length === 0) return;
  const focused = document.activeElement;
  const inside = overlay.contains(focused);
  const wrapTo = event.shiftKey
    ? (!inside || focused === controls[0]) && controls.at(-1)
    : (!inside || focused === controls.at(-1)) && controls[0];
  if (!wrapTo) return;
  event.preventDefault();
  wrapTo.focus();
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
  $('create-person-btn').addEventListener('click', createPerson);
  $('create-location-btn').addEventListener('click', createLocation);
  $('create-project-btn').addEventListener('click', createProject);
  $('save-prompt-btn').addEventListener('click', savePrompt);
  $('copy-prompt-btn').addEventListener('click', copyPrompt);
}

function openNewModal() {
  if (state.currentTab === 'personen' || state.currentTab === 'orte') {
    const prefix = state.currentTab === 'personen' ? 'person' : 'location';
    $(`${prefix}-name`).value = '';
    $(`${prefix}-prompt`).value = '';
    openModal(`${prefix}-modal`);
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
}

function openEditPromptModal() {
  if (!state.currentItem) return;
  $('edit-prompt-text').value = state.currentItem.shortPrompt ?? '';
  openModal('edit-prompt-modal');
}

function openSettings() {
  // A stored language the table does not hold shows in English, and the select says so.
  const shown = languageOptions.some((option) => option.code === currentLanguage) ? currentLanguage : 'en';
  $('settings-language-select').value = shown;
  $('current-folder-path').textContent = state.rootFolder || '-';
  openModal('settings-modal');
}

// The settings dialog's way to another root folder; it comes back showing the folder in use.
async function changeFolder() {
  closeAllModals();
  await selectFolder();
  if (state.rootFolder) openSettings();
}

// The host makes a folder of each name: the dialogs refuse at once what it would refuse (or
// what the library's scan would skip, so that the item would vanish after a refresh).
function usableName(name) {
  return name !== '.' && name !== '..' && !name.includes('/') && !name.includes('\0') &&
         !name.startsWith('.') && !name.startsWith('_');
}

// Checks a name typed into a dialog against `list`; says what is wrong, or nothing.
function nameProblem(name, list, emptyKey, existsKey) {
  if (!name) return emptyKey;
  if (!usableName(name)) return 'invalidName';
  if (list && list.some((item) => item.name === name)) return existsKey;
  return null;
}

// Runs a command with the dialog's button disabled, so that a second click cannot send it
// again while the first is under way. Answers whether the host did it; a failure is shown.
async function runFromDialog(button, command, args) {
  button.disabled = true;
  try {
    await bridge().invoke(command, args);
    return true;
  } catch (error) {
    console.error(`Error in ${command}:`, error);
    alert(`${t('errorSaving')}: ${error}`);
    return false;
  } finally {
    button.disabled = false;
  }
}

async function createItem(type, prefix, command, existsKey) {
  const button = $(`create-${prefix}-btn`);
  if (button.disabled) return;
  const name = $(`${prefix}-name`).value.trim();
  const shortPrompt = $(`${prefix}-prompt`).value.trim();
  const problem = nameProblem(name, state.data[type], 'enterName', existsKey);
  if (problem) {
    alert(t(problem));
    return;
  }
  // Only what the host has written shows as created. The sample library is the page's own:
  // the item joins it, and the page says that nothing was written.
  if (!state.sample && bridge() && !(await runFromDialog(button, command, { name, shortPrompt }))) return;
  state.data[type].push({ name, shortPrompt, heroImage: null, angles: [], shots: [] });
  closeAllModals();
  renderCards();
  if (state.sample) alert(t('sampleNothingOnDisk'));
}

function createPerson() {
  return createItem('personen', 'person', 'create_person', 'characterExists');
}

function createLocation() {
  return createItem('orte', 'location', 'create_location', 'locationExists');
}

function checkedNames(container) {
  return [...container.querySelectorAll('input[type="checkbox"]')]
    .filter((box) => box.checked).map((box) => box.value);
}

async function createProject() {
  const button = $('create-project-btn');
  if (button.disabled) return;
  const name = $('project-name').value.trim();
  const editing = state.editingProject;
  // A project keeps its own title when edited; other titles are not compared then.
  const problem = nameProblem(name, editing ? null : state.data.projekte, 'enterTitle', 'projectExists');
  if (problem) {
    alert(t(problem));
    return;
  }
  const personen = checkedNames($('project-persons-checkboxes'));
  const orte = checkedNames($('project-locations-checkboxes'));

  if (editing) {
    const record = state.data.projekte.find((project) => project.name === editing.name);
    if (!record) return;
    const change = { oldName: editing.name, name, personen, orte };
    if (!state.sample && bridge() && !(await runFromDialog(button, 'update_project', change))) return;
    Object.assign(record, { name, personen, orte });
    state.editingProject = null;
    closeAllModals();
    showProjectDetailView(record);
    if (state.sample) alert(t('sampleNothingOnDisk'));
    return;
  }

  if (!state.sample && bridge() && !(await runFromDialog(button, 'create_project', { name, personen, orte }))) return;
  state.data.projekte.push({ name, personen, orte, shots: [], videos: [] });
  closeAllModals();
  renderCards();
  if (state.sample) alert(t('sampleNothingOnDisk'));
}

async function savePrompt() {
  const item = state.currentItem;
  const button = $('save-prompt-btn');
  if (!item || button.disabled || sampleOnly() || !bridge()) return;
  const shortPrompt = $('edit-prompt-text').value.trim();
  const args = { itemType: item.type, itemName: item.name, shortPrompt };
  if (!(await runFromDialog(button, 'update_prompt', args))) return;
  item.shortPrompt = shortPrompt;
  const record = findItem(item.type, item.name);
  if (record) record.shortPrompt = shortPrompt;
  // The page may have moved on meanwhile; only the item still shown shows the new prompt.
  if (state.currentItem === item) showPrompt(shortPrompt);
  closeAllModals();
}

// The caption goes back 2 s after the latest copy.
let copiedCaptionTimer = null;

async function copyPrompt() {
  const prompt = state.currentItem?.shortPrompt;
  if (!prompt) return;
  try {
    await navigator.clipboard.writeText(prompt);
  } catch (error) {
    console.error('Error copying the prompt:', error);
    return;
  }
  const button = $('copy-prompt-btn');
  button.textContent = t('copied');
  clearTimeout(copiedCaptionTimer);
  copiedCaptionTimer = setTimeout(() => {
    button.textContent = t('copy');
  }, 2000);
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
  $('lightbox-reveal').addEventListener('click', revealCurrentImage);
}

// Shows the file of the picture in the lightbox in the file manager; the lightbox stays.
async function revealCurrentImage() {
  const host = bridge();
  const url = state.lightbox.images[state.lightbox.currentIndex];
  if (!host || !url) return;
  try {
    const path = await host.invoke('get_file_path', { assetUrl: url });
    await host.invoke('reveal_in_finder', { path });
  } catch (error) {
    console.error('Error revealing file:', error);
    alert(`Error revealing file: ${error}`);
  }
}

// The regions that take dropped pictures, by element id, with their folder kinds: the hero
// section and the three gallery grids.
const dropZoneKinds = [
  ['hero-section', 'foundation'],
  ['angles-gallery', 'angles'],
  ['shots-gallery', 'shots'],
  ['project-shots-gallery', 'project-shots'],
];

function setupDropZones() {
  for (const [id, folderType] of dropZoneKinds) setupDropZone($(id), folderType);
  followDragOverZones();
  // The page's own drop event has no paths; with the host, the window hands them over in an
  // event of its own, before or after the page's drop event. The zone is the one under the
  // drop point.
  window.addEventListener('quorivane-files-dropped', (event) => {
    const { files, x, y } = event.detail;
    highlightDropZone(null);
    const zone = dropZoneOf(document.elementFromPoint(x, y));
    if (!zone) {
      console.log('Files dropped outside the drop zones');
      return;
    }
    importDroppedFiles(files, dropZones.get(zone));
  });
}

// Drop zones and their folder kinds.
const dropZones = new Map();

function dropZoneOf(node) {
  if (!node) return null;
  return [...dropZones.keys()].find((zone) => zone.contains(node)) ?? null;
}

// Marks `zone` (or none) as the one under the drag.
function highlightDropZone(zone) {
  for (const element of dropZones.keys()) element.classList.toggle('drag-over', element === zone);
}

// The highlight is on exactly while the pointer is over a zone. A drag that moves onto
// another element fires dragenter there before the dragleave of the element it came from,
// and (in WebKit) neither names the other, nor does a dragover follow until the pointer moves
// again; a drag that leaves the window fires only the dragleave of the element it was over.
// So the element of the latest dragenter or dragover is the one under the pointer, and a
// dragleave of that very element means the drag has left the page.
let elementUnderDrag = null;

function followDragOverZones() {
  const over = (event) => {
    elementUnderDrag = event.target;
    highlightDropZone(dropZoneOf(event.target));
  };
  const gone = () => {
    elementUnderDrag = null;
    highlightDropZone(null);
  };
  document.addEventListener('dragenter', over, true);
  document.addEventListener('dragover', over, true);
  document.addEventListener('dragleave', (event) => {
    if (event.target === elementUnderDrag) gone();
  }, true);
  document.addEventListener('drop', gone, true);
  document.addEventListener('dragend', gone, true);
}

function setupDropZone(element, folderType) {
  dropZones.set(element, folderType);
  // The zone takes over the drag from its first moment, so that a drop right after entering
  // it lands.
  element.addEventListener('dragenter', (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
  element.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
  element.addEventListener('drop', (event) => {
    event.preventDefault();
    event.stopPropagation();
    // With the host the files come with their paths from the window's event.
    if (bridge()) return;
    const files = [...(event.dataTransfer?.files ?? [])];
    importDroppedFiles(files.map((file) => ({ path: null, name: file.name, type: file.type })), folderType);
  });
}

const imageExtensions = /\.(png|jpe?g|gif|webp|bmp)$/i;

function isImageFile(file) {
  return (file.type ?? '').startsWith('image/') || imageExtensions.test(file.name ?? '');
}

// Copies the dropped pictures among `files` ({path, name, type}, in drop order) into the
// current item's folder of `folderType`, then shows the item afresh with them.
async function importDroppedFiles(files, folderType) {
  const images = files.filter(isImageFile);
  if (images.length === 0) {
    console.log('No image files dropped');
    return;
  }
  const host = bridge();
  if (state.currentItem && sampleOnly()) {
    console.log('Cannot drop files on the sample library');
    return;
  }
  if (!state.currentItem || !host) {
    console.log('Cannot drop files: no current item or no host');
    return;
  }
  const targetFolder = getTargetFolderPath(folderType);
  if (!targetFolder) {
    console.log('No target folder for a drop on', folderType);
    return;
  }
  let report;
  try {
    report = importReport(await host.invoke('copy_files_to_folder',
                                            { files: images.map((file) => file.path), targetFolder, report: true }));
  } catch (error) {
    console.error('Error copying files:', error);
    alert(`Error copying files: ${error}`);
    return;
  }
  console.log(`Copied ${report.copied} files to ${targetFolder}`);
  showToast(importMessage(report));
  await refreshData();
  // Whichever item is current by now is drawn afresh, where the user was on its page.
  const item = state.currentItem;
  const found = item && findItem(item.type, item.name);
  if (!found) return;
  const scrolled = window.scrollY;
  showItem(found, item.type);
  window.scrollTo(0, scrolled);
}

// The import's answer: {copied, trashed, keptBeside}, or from a host without the report the
// bare number copied.
function importReport(answer) {
  const count = (value) => (Number.isSafeInteger(value) && value >= 0 ? value : 0);
  if (typeof answer === 'number') return { copied: count(answer), trashed: 0, keptBeside: 0 };
  return { copied: count(answer?.copied), trashed: count(answer?.trashed), keptBeside: count(answer?.keptBeside) };
}

function countText(count, oneKey, manyKey) {
  return count === 1 ? t(oneKey) : t(manyKey).replace('{n}', String(count));
}

// "2 pictures imported; 1 older picture of the same name moved to the trash", in the language
// of the moment.
function importMessage({ copied, trashed, keptBeside }) {
  const parts = [countText(copied, 'importedOne', 'importedMany')];
  if (trashed > 0) parts.push(countText(trashed, 'trashedOne', 'trashedMany'));
  if (keptBeside > 0) parts.push(countText(keptBeside, 'keptBesideOne', 'keptBesideMany'));
  return parts.join('; ');
}

// Shows `text` for a few seconds at the bottom of the window, without taking the focus; a
// newer text replaces it and starts its time afresh.
const toastShownFor = 4000;
let toastTimer = null;

function showToast(text) {
  const toast = $('toast');
  toast.textContent = text;
  toast.classList.add('active');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toast.classList.remove('active');
    // Emptied once faded out, so that nothing stale is read out later.
    toastTimer = setTimeout(() => { toast.textContent = ''; }, 300);
  }, toastShownFor);
}

// The folder a drop on a zone of `folderType` copies into, or null.
function getTargetFolderPath(folderType) {
  const item = state.currentItem;
  if (!item || !state.rootFolder || state.sample) return null;
  const category = item.type === 'personen' || item.type === 'orte'
    ? categoryFolders[item.type] : categoryFolders.projekte;
  if (folderType === 'project-shots') return `${state.rootFolder}/${categoryFolders.projekte}/${item.name}/Shots`;
  if (!Object.hasOwn(itemSubfolders, folderType)) return null;
  return `${state.rootFolder}/${category}/${item.name}/${itemSubfolders[folderType]}`;
}

// A file URI names a path with every character outside the URI's own set escaped, so that a
// "%", "#" or space in a name reaches the receiving program unchanged.
function fileUri(path) {
  return `file://${path.split('/').map(encodeURIComponent).join('/')}`;
}

// Pictures of a drawn gallery can be dragged out as their files. The drag's data must be set
// as the drag starts, so each picture's path is asked for now.
function makeImagesDraggable(container) {
  const host = bridge();
  for (const img of container.querySelectorAll('img')) {
    img.draggable = true;
    img.addEventListener('dragstart', (event) => {
      // Without a path the drag carries no file. Data of the page's own keeps WebKit from
      // offering the picture's asset URL in its place.
      event.dataTransfer.clearData();
      const path = img.dataset.filePath;
      if (!path) {
        event.dataTransfer.setData('application/x-quorivane-no-file', '');
        return;
      }
      event.dataTransfer.setData('text/uri-list', fileUri(path));
      event.dataTransfer.setData('text/plain', path);
      event.dataTransfer.effectAllowed = 'copy';
    });
    if (!host) continue;
    host.invoke('get_file_path', { assetUrl: img.getAttribute('src') }).then(
      (path) => { if (typeof path === 'string') img.dataset.filePath = path; },
      (error) => console.error('Error getting the file path of a picture:', error));
  }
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
