// The card grid of the selected tab, drawn on the virtual grid (virtual-grid.js): only the rows
// of cards near the view are in the page, reused as it scrolls, and the grid is as tall as the
// whole list from the start. The new-item card comes last (none while searching). A search
// filters the grid by drawing it again with the shorter list: the cards in the window are
// filled again where they are, and a card's picture moves with its item, so that a picture
// already decoded shows at once wherever its item lands.

import { el } from './elements.js';
import { heroThumbnailUrl } from './thumbnails.js';
import { dropTilePicture, showTilePicture } from './tile-pictures.js';
import { createVirtualGrid } from './virtual-grid.js';

const $ = (id) => document.getElementById(id);

// A card shows the prompt's first 50 characters; only a prompt cut there ends in "…" (cut
// between whole characters, without the white space before the cut).
const excerptLength = 50;

export function excerpt(prompt) {
  if (!prompt) return '';
  const characters = Array.from(prompt);
  if (characters.length <= excerptLength) return prompt;
  return `${characters.slice(0, excerptLength).join('').trimEnd()}…`;
}

const ns = 'http://www.w3.org/2000/svg';

function placeholderSvg(className) {
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', className);
  svg.setAttribute('viewBox', '0 0 64 64');
  svg.setAttribute('aria-hidden', 'true');
  return svg;
}

// A person's silhouette, drawn in the palette (styles.css) where a card has no picture.
function silhouette() {
  const svg = placeholderSvg('placeholder-silhouette');
  const head = document.createElementNS(ns, 'circle');
  head.setAttribute('cx', '32');
  head.setAttribute('cy', '21');
  head.setAttribute('r', '12');
  const shoulders = document.createElementNS(ns, 'path');
  shoulders.setAttribute('d', 'M8 60c0-13 10.7-22 24-22s24 9 24 22z');
  svg.append(head, shoulders);
  return svg;
}

// A film clapper, for a project's card without a picture: a project is no person.
function clapper() {
  const svg = placeholderSvg('placeholder-silhouette placeholder-project');
  const board = document.createElementNS(ns, 'path');
  board.setAttribute('d', 'M8 28h48v26a4 4 0 0 1-4 4H12a4 4 0 0 1-4-4z');
  const stick = document.createElementNS(ns, 'path');
  stick.setAttribute('d', 'M7 17.5l45-9.5a3 3 0 0 1 3.5 2.3l1.2 5.7L9.5 26z');
  const stripes = document.createElementNS(ns, 'path');
  stripes.setAttribute('class', 'placeholder-stripes');
  stripes.setAttribute('d', 'M18 15l6 8M30 12.5l6 8M42 10l6 8');
  svg.append(board, stick, stripes);
  return svg;
}

// A card without a picture shows its tab's drawing, cloned from one of these; `drawings`: the
// one a card's drawing was cloned from.
function placeholder(glyph) {
  const picture = el('div', 'card-image card-placeholder');
  picture.appendChild(glyph());
  return picture;
}

const personPlaceholder = placeholder(silhouette);
const projectPlaceholder = placeholder(clapper);
const drawings = new WeakMap();

// The grid's columns as the stylesheet's grid would make them: at least 250px wide, 1.5rem
// apart (the container's gap). A card is its 4:3 picture over a block of text of one height
// for all (a line of name, two of prompt), so that the grid knows every row's height without
// laying a card out.
const minCardWidth = 250;
const textRem = 6.6;

const rootFontSize = () => parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
const cardHeight = (width) => width * 0.75 + textRem * rootFontSize();

// Items are known by their folder (two records may give the same name).
const itemKey = (item) => item.folder ?? item.name;

// The list drawn: its tab, its items, the new-item card's label (null: none). `draw` counts the
// drawings, so that a card filled for the list as it is now is told from one filled before.
let drawn = { tab: null, items: [], label: null };
let draw = 0;
let grid = null;

// What each card element (a tile of the grid) shows: 'item' or 'add', its name, key and
// excerpt, its picture element, its text elements, and the drawing and index it was filled for.
const cardStates = new WeakMap();

function stateOf(card) {
  let state = cardStates.get(card);
  if (!state) {
    const title = el('div', 'card-title', '');
    const prompt = el('div', 'card-prompt', '');
    const content = el('div', 'card-content');
    content.append(title, prompt);
    state = { kind: null, name: null, key: null, excerpt: null, picture: null, title, prompt, content, draw: -1, index: -1 };
    cardStates.set(card, state);
  }
  return state;
}

// The pictures of items, per tab by item key: those on cards in the page, and those resting.
// A picture element keeps its image decoded while it has asked for it (tile-pictures.js); it moves from card to card with
// its item when the list changes. `pictureInfo`: a picture's { tab, key, url } (a placeholder has
// none); `holders`: the card a picture is on.
const pictures = new Map();
const pictureInfo = new WeakMap();
const holders = new WeakMap();

function picturesOf(tab) {
  if (!pictures.has(tab)) pictures.set(tab, new Map());
  return pictures.get(tab);
}

const imgOf = (picture) => picture.firstChild;

// A new picture for the item `key` of `tab`, its thumbnail `url` not yet asked for (the grid
// asks in the order the cards are seen). A second card of one key (two records copied into
// folders of one name, read without folder names) gets a picture of its own, kept nowhere.
function newPicture(tab, key, url, alt, kept) {
  const picture = el('div', 'card-image');
  const img = document.createElement('img');
  img.setAttribute('decoding', 'async');
  img.setAttribute('alt', alt);
  img.setAttribute('data-src', url);
  picture.appendChild(img);
  pictureInfo.set(picture, { tab, key, url, kept });
  if (kept) picturesOf(tab).set(key, picture);
  return picture;
}

// Pictures taken off their cards by a search or another list keep their decoded image for a
// while, so that the cards the deleted letters (or the way back to a tab) bring back show at
// once: each letter typed takes about a window's worth of cards off, and deleting them brings
// those back in the reverse order. Beyond a few windows' worth the oldest let theirs go.
const restingLimit = 200;
const resting = new Set();
let trimDue = false;

function forget(picture) {
  const info = pictureInfo.get(picture);
  if (info?.kept && picturesOf(info.tab).get(info.key) === picture) picturesOf(info.tab).delete(info.key);
}

// `picture` is off its card: it rests while it has its image, else it is forgotten.
function release(picture) {
  holders.delete(picture);
  const info = pictureInfo.get(picture);
  if (!info) return;
  if (info.kept && 'picture' in imgOf(picture).dataset) {
    resting.delete(picture);
    resting.add(picture);
    // Trimmed once the drawing under way is done: a card filled later in it may take the
    // picture back.
    if (!trimDue) {
      trimDue = true;
      queueMicrotask(trimResting);
    }
  } else {
    dropTilePicture(imgOf(picture));
    forget(picture);
  }
}

function trimResting() {
  trimDue = false;
  for (const picture of resting) {
    if (resting.size <= restingLimit) break;
    resting.delete(picture);
    if (holders.has(picture)) continue;
    dropTilePicture(imgOf(picture));
    forget(picture);
  }
}

// Whether `picture` is on another card filled for this very list at another index: the same
// key twice in the list. A card filled for an earlier list, or for this index, gives it up.
function heldElsewhere(picture, card, index) {
  const holder = holders.get(picture);
  if (!holder || holder === card || !holder.isConnected) return false;
  const state = stateOf(holder);
  return state.picture === picture && state.draw === draw && state.index !== index;
}

// Puts `picture` on `card` in place of the one it had.
function putPicture(card, state, picture) {
  const current = state.picture;
  if (current === picture) return;
  const holder = holders.get(picture);
  if (holder && holder !== card) {
    const other = stateOf(holder);
    if (other.picture === picture) other.picture = null;
  }
  if (current) {
    current.replaceWith(picture);
    release(current);
  } else {
    card.insertBefore(picture, state.content);
  }
  resting.delete(picture);
  holders.set(picture, card);
  state.picture = picture;
}

// The picture an item's card shows: its thumbnail (the one it had, or one found for its key,
// else a new one), or the placeholder drawing of its tab.
function placePicture(card, state, tab, item, key, index) {
  if (!item.heroImage) {
    const drawing = tab === 'projekte' ? projectPlaceholder : personPlaceholder;
    if (state.picture && drawings.get(state.picture) === drawing) return;
    const picture = drawing.cloneNode(true);
    drawings.set(picture, drawing);
    putPicture(card, state, picture);
    return;
  }
  const url = heroThumbnailUrl(item.heroImage);
  const current = state.picture && pictureInfo.get(state.picture);
  let picture = null;
  if (current && current.tab === tab && current.key === key && current.url === url) {
    picture = state.picture;
  } else {
    const found = picturesOf(tab).get(key);
    if (found && pictureInfo.get(found).url === url && !heldElsewhere(found, card, index)) picture = found;
    else picture = newPicture(tab, key, url, item.name, !(found && pictureInfo.get(found).url === url));
  }
  putPicture(card, state, picture);
  const img = imgOf(picture);
  if (img.getAttribute('alt') !== item.name) img.setAttribute('alt', item.name);
}

function fillItem(card, state, tab, item, index) {
  if (state.kind !== 'item') {
    state.kind = 'item';
    card.setAttribute('class', 'card');
    card.removeAttribute('data-action');
    card.replaceChildren(state.content);
  }
  const key = itemKey(item);
  if (state.name !== item.name) {
    state.name = item.name;
    card.setAttribute('data-name', item.name);
    state.title.textContent = item.name;
    // A name too long for its line is cut there; the whole shows on hover.
    state.title.setAttribute('title', item.name);
  }
  if (state.key !== key) {
    state.key = key;
    card.setAttribute('data-folder', key);
  }
  const text = excerpt(item.shortPrompt);
  if (state.excerpt !== text) {
    state.excerpt = text;
    state.prompt.textContent = text;
  }
  placePicture(card, state, tab, item, key, index);
}

function fillAdd(card, state, label) {
  if (state.kind !== 'add') {
    if (state.picture) {
      release(state.picture);
      state.picture = null;
    }
    state.kind = 'add';
    state.name = null;
    state.key = null;
    state.excerpt = null;
    card.setAttribute('class', 'card card-new');
    card.setAttribute('data-action', 'add');
    card.removeAttribute('data-name');
    card.removeAttribute('data-folder');
    state.label = el('div', 'card-new-label', '');
    card.replaceChildren(el('div', 'card-new-icon', '+'), state.label);
  }
  if (state.label.textContent !== label) state.label.textContent = label;
}

function fillCard(card, index) {
  const state = stateOf(card);
  const { tab, items, label } = drawn;
  if (index < items.length) fillItem(card, state, tab, items[index], index);
  else fillAdd(card, state, label);
  state.draw = draw;
  state.index = index;
}

// The grid asks for a card's picture: its thumbnail is fetched (a picture that has it keeps it,
// decoded).
function showPicture(card) {
  const picture = stateOf(card).picture;
  if (!picture || !pictureInfo.has(picture)) return;
  const img = imgOf(picture);
  const url = pictureInfo.get(picture).url;
  showTilePicture(img, url);
}

// A card leaves the window. Scrolled away, its picture lets go of its image (its fetch, when
// under way, is called off). Taken out by a drawing of a shorter list (a search), the picture rests with its
// image for the cards a deleted letter brings back.
let drawing = false;

function clearCard(card) {
  const state = stateOf(card);
  const picture = state.picture;
  if (!picture || !pictureInfo.has(picture)) return;
  if (drawing) {
    state.picture = null;
    picture.remove();
    release(picture);
  } else {
    dropTilePicture(imgOf(picture));
  }
}

function createCard() {
  return el('div', 'card');
}

const addKey = {};

// The key of the card at `index` of the list drawn: its item's, or addKey for the new-item card.
function keyAt(index) {
  const { items, label } = drawn;
  if (index < items.length) return itemKey(items[index]);
  return label && index === items.length ? addKey : null;
}

// Where the card of `key` stands in the list drawn now: at `near` when it still does, else
// where it has moved; `near` when it is gone.
function indexOfKey(key, near) {
  if (key === null) return near;
  if (keyAt(near) === key) return near;
  if (key === addKey) return drawn.label ? drawn.items.length : near;
  const found = drawn.items.findIndex((item) => itemKey(item) === key);
  return found >= 0 ? found : near;
}

// Draws the cards of `items`, the list of the tab `tab` (or those of it a search found), and
// last the new-item card labelled `addLabel`; without a label (while searching), none. The same
// tab drawn again (a search, the library read again, another sort) keeps its scroll and the
// keyboard focus on its item; another tab starts with the focus on its first card.
export function drawCards(tab, items, addLabel) {
  const sameTab = grid !== null && drawn.tab === tab;
  // An empty list's new-item card had the focus for want of another: the list's first card
  // has it now.
  const focusKey = sameTab && drawn.items.length > 0 ? keyAt(grid.focusedIndex) : null;
  const focusNear = sameTab ? grid.focusedIndex : 0;
  drawn = { tab, items, label: addLabel || null };
  draw += 1;
  const count = items.length + (drawn.label ? 1 : 0);
  drawing = true;
  try {
    if (!grid) {
      const container = $('cards-container');
      container.style.setProperty('--card-text-height', `${textRem}rem`);
      grid = createVirtualGrid(container, {
        count,
        minTileWidth: minCardWidth,
        tileHeight: cardHeight,
        createTile: createCard,
        fillTile: fillCard,
        showPicture,
        clearTile: clearCard,
      });
    } else if (sameTab) {
      grid.setCount(count, indexOfKey(focusKey, focusNear));
    } else {
      grid.reset(count);
    }
  } finally {
    drawing = false;
  }
}

// What the grid's cards do, set once by bindCards: add() for the new-item card, open(item, tab)
// for an item's.
let handlers = null;

// The item of the card at `index` as drawn now, as { item, tab }; null for the new-item card
// and for an element that is no card of the grid.
function itemAt(index) {
  const { items, tab } = drawn;
  return index >= 0 && index < items.length ? { item: items[index], tab } : null;
}

const indexOfCard = (card) => (grid ? grid.indexOf(card) : -1);

function openAt(index) {
  if (index < 0) return;
  const found = itemAt(index);
  if (found) handlers.open(found.item, found.tab);
  else if (keyAt(index) === addKey) handlers.add();
}

export function bindCards(actions) {
  handlers = actions;
  // One handler for all cards, so that a grid of thousands costs no more listeners than one.
  $('cards-container').addEventListener('click', (event) => openAt(indexOfCard(event.target)));
}

// The item of a card of the grid (null for the new-item card), as a click would open it.
export function cardItem(card) {
  return itemAt(indexOfCard(card));
}

// Does what a click on `card` does.
export function openCard(card) {
  openAt(indexOfCard(card));
}
