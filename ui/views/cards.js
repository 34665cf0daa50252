// The card grid of the selected tab: the cards drawn in chunks, their pictures (thumbnails)
// loaded only near the viewport, and the new-item card last.

import { el } from './elements.js';
import { heroThumbnailUrl } from './thumbnails.js';

const $ = (id) => document.getElementById(id);

function excerpt(prompt) {
  return prompt ? `${prompt.slice(0, 50)}...` : '';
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
    img.setAttribute('data-src', heroThumbnailUrl(item.heroImage));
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

// Draws the cards of `items`, the list of the tab `tab` (or those of it a search found), and
// last the new-item card labelled `addLabel`; without a label (while searching), none.
export function drawCards(tab, items, addLabel) {
  const run = ++gridRun;
  const container = $('cards-container');

  let add = null;
  if (addLabel) {
    add = el('div', 'card card-new');
    add.setAttribute('data-action', 'add');
    add.append(el('div', 'card-new-icon', '+'), el('div', 'card-new-label', addLabel));
  }

  // Looks the name up in the list as it was drawn.
  cardClick = (card) => {
    if (card.getAttribute('data-action') === 'add') {
      handlers.add();
      return;
    }
    const name = card.getAttribute('data-name');
    const item = items.find((entry) => entry.name === name);
    if (!item) return;
    handlers.open(item, tab);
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
  for (let from = 0, size = columns * firstRows; from < items.length || (from === 0 && add); from += size, size = later) {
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
  if (chunks.length > 0) fill(0);
}

// When the window's width changes the number of columns, the chunks' rows would no longer
// line up: the grid is drawn again (an open item page keeps it for the way back).
let drawnColumns = 0;

// What the grid's cards do, set once by bindCards: add() for the new-item card, open(item, tab)
// for an item's; redraw() draws the grid again, shown() says whether it shows.
let handlers = null;

export function bindCards(actions) {
  handlers = actions;
  new ResizeObserver(() => {
    const container = $('cards-container');
    if (drawnColumns === 0 || !handlers.shown() || container.clientWidth === 0) return;
    if (gridColumns(container) !== drawnColumns) handlers.redraw();
  }).observe($('cards-container'));

  // One handler for all cards, so that a grid of thousands costs no more listeners than one.
  $('cards-container').addEventListener('click', (event) => {
    const card = event.target.closest('.card');
    if (card) cardClick(card);
  });
}

// The item of a card of the grid as last drawn, and its tab: { item, tab }, or null for the
// new-item card or a card no longer in the list. Found the way a click finds it.
export function cardItem(card) {
  if (!handlers || card.getAttribute('data-action') === 'add') return null;
  let found = null;
  const { open } = handlers;
  handlers.open = (item, tab) => { found = { item, tab }; };
  try {
    cardClick(card);
  } finally {
    handlers.open = open;
  }
  return found;
}

// Does what a click on `card` does.
export function openCard(card) {
  cardClick(card);
}
