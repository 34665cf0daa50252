// The item pages: a character's or location's page (hero, prompt, galleries, its projects) and
// a project's page (shots, videos, its characters and locations), with their buttons.

import { t } from '../translations.js';
import { copyText } from './clipboard.js';
import { isDropZone } from './drop-zones.js';
import { el, emptyNote } from './elements.js';
import { showGallery } from './gallery.js';

const $ = (id) => document.getElementById(id);

// What the pages' pictures, videos and tags do, set once by bindItemPages:
// openPicture(images, index), openVideo(name), openRecordTag(item, type), openNameTag(name,
// type).
let handlers = null;

export function bindItemPages(actions) {
  handlers = actions;
  for (const button of document.querySelectorAll('.back-btn')) {
    button.addEventListener('click', actions.back);
  }
  for (const button of document.querySelectorAll('.detail-view .folder-btn[data-folder]')) {
    button.addEventListener('click', () => actions.openFolder(button.dataset.folder));
  }
  $('open-project-folder-btn').addEventListener('click', actions.openProjectFolder);
  $('open-profile-btn').addEventListener('click', actions.openProfile);
  $('edit-project-persons-btn').addEventListener('click', actions.editProject);
  $('edit-project-locations-btn').addEventListener('click', actions.editProject);
  $('edit-prompt-btn').addEventListener('click', actions.editPrompt);
  $('copy-prompt-btn').addEventListener('click', actions.copyPrompt);
  // The banner is the first Foundation picture: it opens the lightbox over all of them.
  $('detail-hero-image').addEventListener('click', () => {
    if (heroPictures.length > 0) handlers.openPicture(heroPictures, 0);
  });
}

// The Foundation pictures of the item page shown, which its banner opens.
let heroPictures = [];

// Says quietly which folder on disk an item is in, where it is not the folder of its name.
function showFolderNote(element, item) {
  const differs = typeof item.folder === 'string' && item.folder !== item.name;
  element.classList.toggle('hidden', !differs);
  element.textContent = differs ? `${t('folderNote')} ${item.folder}` : '';
}

// Draws a character's or location's page; `related` are the projects it is in. Empty galleries
// that take drops say so when `takesDrops`.
export function drawItemPage(item, related, takesDrops) {
  $('detail-view').classList.remove('hidden');
  $('home-view').classList.add('hidden');
  $('project-detail-view').classList.add('hidden');

  $('detail-title').textContent = item.name;
  showFolderNote($('detail-folder'), item);
  showPrompt(item.shortPrompt);

  const foundation = item.foundation ?? (item.heroImage ? [item.heroImage] : []);
  heroPictures = foundation;
  const hero = $('detail-hero-image');
  if (item.heroImage) {
    // The page's hero spans the page, wider than the largest thumbnail: it shows the picture.
    hero.src = item.heroImage;
    hero.alt = item.name;
    hero.classList.remove('hidden');
  } else {
    hero.removeAttribute('src');
    hero.alt = '';
    hero.classList.add('hidden');
  }

  renderGallery($('foundation-gallery'), foundation, takesDrops);
  renderGallery($('angles-gallery'), item.angles ?? [], takesDrops);
  renderGallery($('shots-gallery'), item.shots ?? [], takesDrops);

  renderTags($('related-projects'), related, 'projekte');
}

// The prompt box: the prompt as plain text with its line breaks, or the no-prompt note.
export function showPrompt(prompt) {
  $('detail-prompt').textContent = prompt || t('noPrompt');
}

export function drawProjectPage(project, takesDrops) {
  $('project-detail-view').classList.remove('hidden');
  $('home-view').classList.add('hidden');
  $('detail-view').classList.add('hidden');

  $('project-detail-title').textContent = project.name;
  showFolderNote($('project-detail-folder'), project);
  renderGallery($('project-shots-gallery'), project.shots ?? [], takesDrops);
  renderVideosList(project.videos ?? []);
  renderTagsClickable($('project-persons-tags'), project.personen ?? [], 'personen');
  renderTagsClickable($('project-locations-tags'), project.orte ?? [], 'orte');
}

// Galleries that take dropped pictures say so while empty, when there is a library on disk to
// copy them into (not without the host, nor on the sample library).
function renderGallery(container, images, takesDrops) {
  showGallery(container, images, {
    open: handlers.openPicture,
    note: () => emptyNote(isDropZone(container) && takesDrops ? 'noImagesDrop' : 'noImages'),
    inPlace: redrawingInPlace,
  });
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
    tile.addEventListener('click', () => handlers.openVideo(name));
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

// Tags of records (a character's or location's projects).
function renderTags(container, items, type) {
  if (items.length === 0) {
    container.replaceChildren(emptyNote('none'));
    return;
  }
  container.replaceChildren(...items.map((item) => tag(item.name, type, () => handlers.openRecordTag(item, type))));
}

// Tags of names (a project's characters and locations).
function renderTagsClickable(container, names, type) {
  if (names.length === 0) {
    container.replaceChildren(emptyNote('none'));
    return;
  }
  container.replaceChildren(...names.map((name) => tag(name, type, () => handlers.openNameTag(name, type))));
}

// Whether the page being drawn is the one shown, drawn again (keepingScroll): its galleries
// keep their tiles and keyboard focus.
let redrawingInPlace = false;

// Runs `draw` (the page drawn afresh) where the user was on the page.
export function keepingScroll(draw) {
  const scrolled = window.scrollY;
  redrawingInPlace = true;
  try {
    draw();
  } finally {
    redrawingInPlace = false;
  }
  window.scrollTo(0, scrolled);
}

// The caption goes back 2 s after the latest copy.
let copiedCaptionTimer = null;

// Copies `prompt` to the clipboard; the Copy button says so for a moment. Answers whether the
// copy was made.
export async function copyToClipboard(prompt) {
  if (!(await copyText(prompt))) return false;
  const button = $('copy-prompt-btn');
  button.textContent = t('copied');
  clearTimeout(copiedCaptionTimer);
  copiedCaptionTimer = setTimeout(() => {
    button.textContent = t('copy');
  }, 2000);
  return true;
}
