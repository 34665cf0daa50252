// The card grid of the selected tab: the cards drawn in chunks, their pictures (thumbnails)
// loaded only near the viewport, and the new-item card last. A search filters the grid by
// moving the cards kept from earlier drawings, never by making them anew.

import { el } from './elements.js';
import { heroThumbnailUrl } from './thumbnails.js';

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

// WebKit starts work for every <img> that gets a src, lazy or not, which makes thousands of
// cards slow to draw. A card's picture gets its src only when the card comes near the
// viewport, and loses it again when the card is far away, so that only the pictures around
// the viewport stay decoded. The card is watched, not the picture.
const cardPictures = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const img = entry.target.firstChild.firstChild;
    // A card moved within the grid keeps its picture: the same src is not set again.
    if (entry.isIntersecting) {
      if (img.getAttribute('src') !== img.getAttribute('data-src')) img.setAttribute('src', img.getAttribute('data-src'));
    }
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

// Cards are cloned from prototypes, which is cheaper than building each one anew.
function cardPrototype(withPicture, glyph = silhouette) {
  const card = el('div', 'card');
  const picture = el('div', withPicture ? 'card-image' : 'card-image card-placeholder');
  if (withPicture) {
    const img = document.createElement('img');
    img.setAttribute('loading', 'lazy');
    img.setAttribute('decoding', 'async');
    picture.appendChild(img);
  } else {
    picture.appendChild(glyph());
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
const projectPlaceholderCard = cardPrototype(false, clapper);

// The first chunk is drawn at once and fills a screen or two; a big grid gets the rest a chunk
// per frame, so that the grid shows at once and the page stays responsive while thousands of
// cards are added. Chunks hold whole rows, so the grid reads as one: the number of columns is
// worked out the way the stylesheet's grid does it (columns of at least 250px, a 1.5rem gap).
// Nothing here reads layout but the grid's width and place before it changes, and the width of
// the emptied grid, once each drawing. A newer grid stops the chunks of an older one.
const firstRows = 12;
const chunkSize = 240;

// The grid's width: a hidden grid has none, and the window's, less the page's padding, is the
// best guess then.
function gridWidth(container, rem) {
  return container.clientWidth || Math.max(0, document.documentElement.clientWidth - 4 * rem);
}

// The grid's width, its number of columns and the root font size, read once.
function gridMetrics(container) {
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const width = gridWidth(container, rem);
  return { rem, width, columns: Math.max(1, Math.floor((width + 1.5 * rem) / (250 + 1.5 * rem))) };
}

const gridColumns = (container) => gridMetrics(container).columns;

// About the height `count` cards will take, so that a chunk not yet drawn holds its place.
function chunkHeight({ rem, width, columns }, count) {
  const gap = 1.5 * rem;
  const cardWidth = (width - gap * (columns - 1)) / columns;
  const rows = Math.ceil(count / columns);
  return Math.round(rows * (cardWidth * 0.75 + 5.5 * rem) + (rows - 1) * gap);
}

let gridRun = 0;

// The cards drawn, kept per tab by item (its folder name, else its name) for as long as the item
// shows the same name, prompt and picture: drawing the grid again, and above all filtering it
// while the user types, moves the cards already there instead of making new ones, so a card's
// picture stays as it is. A card's item and key as last drawn are kept beside it for its click.
const keptCards = new Map();
const cardItems = new WeakMap();
const itemKey = (item) => item.folder ?? item.name;

function keptFor(tab) {
  if (!keptCards.has(tab)) keptCards.set(tab, new Map());
  return keptCards.get(tab);
}

function makeCard(tab, item) {
  const placeholder = tab === 'projekte' ? projectPlaceholderCard : placeholderCard;
  const card = (item.heroImage ? pictureCard : placeholder).cloneNode(true);
  card.setAttribute('data-name', item.name);
  // Items are known by their folder: two records may give the same name.
  card.setAttribute('data-folder', item.folder ?? item.name);
  if (item.heroImage) {
    const img = card.firstChild.firstChild;
    img.setAttribute('alt', item.name);
    img.setAttribute('data-src', heroThumbnailUrl(item.heroImage));
  }
  const content = card.lastChild;
  content.firstChild.firstChild.data = item.name;
  content.lastChild.firstChild.data = excerpt(item.shortPrompt);
  return card;
}

// The card of `item` in the tab `tab`: the one kept for it while it shows the same, else a new
// one. `used`: the keys of the cards this drawing has taken so far; two records naming one key
// (a record copied into another folder, without folder names) get a card each.
function cardFor(tab, item, used) {
  const kept = keptFor(tab);
  const key = itemKey(item);
  let card;
  if (used.has(key)) {
    card = makeCard(tab, item);
  } else {
    used.add(key);
    const found = kept.get(key);
    if (found && found.name === item.name && found.prompt === item.shortPrompt && found.hero === item.heroImage) {
      card = found.card;
    } else {
      card = makeCard(tab, item);
      kept.set(key, { card, name: item.name, prompt: item.shortPrompt, hero: item.heroImage });
    }
  }
  cardItems.set(card, { item, key });
  return card;
}

// Cards taken out of the grid by a search keep their decoded picture for a while, so that the
// cards a deleted letter brings back show at once; beyond a few screens' worth the oldest let
// theirs go.
const restingLimit = 200;
const resting = new Set();

function rest(cards) {
  for (const card of cards) {
    const img = card.firstChild.firstChild;
    if (img.localName !== 'img' || !img.hasAttribute('src')) continue;
    resting.delete(card);
    resting.add(card);
  }
  for (const card of resting) {
    if (resting.size <= restingLimit) break;
    resting.delete(card);
    if (!card.isConnected) card.firstChild.firstChild.removeAttribute('src');
  }
}

function fillChunk(chunk, cards, from, to, add) {
  const fragment = document.createDocumentFragment();
  const pictured = [];
  for (let i = from; i < to; ++i) {
    const card = cards[i];
    fragment.appendChild(card);
    resting.delete(card);
    if (card.firstChild.firstChild.localName === 'img') pictured.push(card);
  }
  if (add) fragment.appendChild(add);
  chunk.appendChild(fragment);
  chunkCards.set(chunk, pictured);
  // Already near the viewport: its pictures are due now.
  if (chunk.classList.contains('near')) for (const card of pictured) cardPictures.observe(card);
}

// The grid as last drawn: its tab, list, cards, new-item card and number of columns; `stale`
// once the window's width has changed the columns since.
let drawn = { tab: null, items: [], cards: [], add: null, columns: 0, stale: false };

// The new-item card, one per label.
let addCard = null;

function addCardFor(label) {
  if (!label) return null;
  if (addCard?.label !== label) {
    const card = el('div', 'card card-new');
    card.setAttribute('data-action', 'add');
    card.append(el('div', 'card-new-icon', '+'), el('div', 'card-new-label', label));
    addCard = { label, card };
  }
  return addCard.card;
}

const sameCards = (a, b) => a.length === b.length && a.every((card, i) => card === b[i]);

// Draws the cards of `items`, the list of the tab `tab` (or those of it a search found), and
// last the new-item card labelled `addLabel`; without a label (while searching), none. The
// same cards in the same order and columns leave the grid untouched; otherwise the cards kept
// are moved into chunks of whole rows, and only new or changed items get new cards.
export function drawCards(tab, items, addLabel) {
  const container = $('cards-container');
  const used = new Set();
  const cards = items.map((item) => cardFor(tab, item, used));
  const add = addCardFor(addLabel);
  // Nothing is read from the layout for this: a change of columns is known from the resize
  // observer below.
  if (drawn.tab === tab && drawn.add === add && !drawn.stale && sameCards(cards, drawn.cards) &&
      container.firstChild) {
    drawn.items = items;
    return;
  }
  const run = ++gridRun;

  // The whole list of a tab is what the tab holds: cards of items gone are forgotten.
  if (addLabel) {
    const keys = new Set(items.map(itemKey));
    const kept = keptFor(tab);
    for (const key of kept.keys()) if (!keys.has(key)) kept.delete(key);
  }
  const shown = new Set(cards);
  rest(drawn.cards.filter((card) => !shown.has(card)));

  // Where the page is scrolled to and how wide the grid is, read before anything changes: read
  // from an emptied grid, the width would lay out a page too short to keep its scroll.
  const top = container.getBoundingClientRect().top;
  const metrics = gridMetrics(container);

  cardPictures.disconnect();
  nearChunks.disconnect();
  container.replaceChildren();
  const { columns } = metrics;
  drawn = { tab, items, cards, add, columns, stale: false };
  const later = columns * Math.max(1, Math.floor(chunkSize / columns));

  // Every chunk is placed at once, empty but holding its place, so that the page's height
  // stays put while the later ones fill; the first is filled at once and counts as near.
  const chunks = [];
  for (let from = 0, size = columns * firstRows; from < cards.length || (from === 0 && add); from += size, size = later) {
    const chunk = el('div', from === 0 ? 'cards-chunk near' : 'cards-chunk');
    const to = Math.min(from + size, cards.length);
    if (from > 0) chunk.style.containIntrinsicSize = `auto 1000px auto ${chunkHeight(metrics, to - from)}px`;
    chunks.push({ chunk, from, to });
    chunkCards.set(chunk, []);
  }
  container.replaceChildren(...chunks.map(({ chunk }) => chunk));
  for (const { chunk } of chunks) nearChunks.observe(chunk);

  // The new-item card closes the last chunk. Chunks down to the bottom of the window are filled
  // at once (a grid filtered while scrolled down shows its cards in the same frame); the later
  // chunks fill one per frame, each after the frame has been painted; they are off screen and
  // not laid out, so this is cheap.
  const fill = (index) => {
    if (run !== gridRun) return;
    const { chunk, from, to } = chunks[index];
    fillChunk(chunk, cards, from, to, index === chunks.length - 1 ? add : null);
    if (index + 1 < chunks.length) requestAnimationFrame(() => setTimeout(fill, 0, index + 1));
  };
  const reach = window.innerHeight - top;
  let now = 0;
  let height = 0;
  while (now < chunks.length && (now === 0 || height < reach)) {
    const { from, to } = chunks[now];
    height += chunkHeight(metrics, to - from);
    fillChunk(chunks[now].chunk, cards, from, to, now === chunks.length - 1 ? add : null);
    now += 1;
  }
  if (now < chunks.length) requestAnimationFrame(() => setTimeout(fill, 0, now));
}

// What the grid's cards do, set once by bindCards: add() for the new-item card, open(item, tab)
// for an item's; redraw() draws the grid again, shown() says whether it shows.
let handlers = null;

// A card's item as found in the list as drawn, which the page may have changed since: the record
// the card was drawn from while it still has the card's key, else the record of that key; none
// (an item renamed since), null. Answers { item, tab }.
function drawnItem(card) {
  const kept = cardItems.get(card);
  if (!kept) return null;
  const { item, key } = kept;
  const { items, tab } = drawn;
  const found = items.includes(item) && itemKey(item) === key ? item : items.find((entry) => itemKey(entry) === key);
  return found ? { item: found, tab } : null;
}

function cardClick(card) {
  const found = drawnItem(card);
  if (found) handlers.open(found.item, found.tab);
}

export function bindCards(actions) {
  handlers = actions;
  // When the window's width changes the number of columns, the chunks' rows would no longer
  // line up: the grid is drawn again (an open item page keeps it for the way back).
  new ResizeObserver(() => {
    const container = $('cards-container');
    if (drawn.columns === 0 || !handlers.shown() || container.clientWidth === 0) return;
    if (gridColumns(container) === drawn.columns) return;
    drawn.stale = true;
    handlers.redraw();
  }).observe($('cards-container'));

  // One handler for all cards, so that a grid of thousands costs no more listeners than one.
  $('cards-container').addEventListener('click', (event) => {
    const card = event.target.closest('.card');
    if (!card) return;
    if (card.getAttribute('data-action') === 'add') handlers.add();
    else cardClick(card);
  });
}

// The item of a card of the grid (null for the new-item card), as a click would open it.
export function cardItem(card) {
  if (card.getAttribute('data-action') === 'add') return null;
  return drawnItem(card);
}

// Does what a click on `card` does.
export function openCard(card) {
  if (card.getAttribute('data-action') === 'add') handlers.add();
  else cardClick(card);
}
