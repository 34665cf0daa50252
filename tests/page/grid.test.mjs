// A big library's grid: only the rows near the view are in the page, the grid as tall as the
// whole list, the cards at any scroll the list's own in its order, the columns following the
// window, a search filtering it in place, and the keyboard focus kept by the list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, browserForFile } from './harness.mjs';

const browser = browserForFile();

const total = 5000;
const names = Array.from({ length: total }, (_, i) => `Figur ${String(i).padStart(4, '0')}`);
const heroOf = (i) => (i % 3 ? null : `asset://localhost/%2Flib%2F${i}.png`);
const person = (name, i) => ({ name, shortPrompt: `Prompt ${i}`, angles: [], shots: [], heroImage: heroOf(i) });
const library = { personen: names.map(person), orte: [], projekte: [] };

async function open(t, answers = {}) {
  const opened = await browser.open({
    bridge: { get_root_folder: ok('/lib'), scan_structure: ok(library), search_library: ok({ pictures: [] }), ...answers },
  });
  t.after(() => opened.close());
  return opened;
}

const frames = (page, n = 2) => page.evaluate((count) => new Promise((done) => {
  const next = (left) => (left === 0 ? done() : requestAnimationFrame(() => next(left - 1)));
  next(count);
}), n);

const scrollTo = async (page, top) => {
  await page.evaluate((y) => window.scrollTo(0, y), top);
  await frames(page);
};

// The grid as the page has it: its box, the cards in the page, and those on screen, each with
// its index, name, picture (src, data-src) and box relative to the grid.
const grid = (page) => page.evaluate(() => {
  const container = document.getElementById('cards-container');
  const box = container.getBoundingClientRect();
  const cards = [...container.querySelectorAll('.card')].map((card) => {
    const b = card.getBoundingClientRect();
    // Where the grid put it (its row's place and its column), whatever a hover lifts.
    const row = card.parentElement.getBoundingClientRect();
    const img = card.querySelector('img');
    return {
      index: Number(card.dataset.index),
      name: card.dataset.name ?? (card.dataset.action === 'add' ? '+' : null),
      src: img?.dataset.picture ?? null,
      dataSrc: img?.getAttribute('data-src') ?? null,
      left: row.left - box.left + card.offsetLeft,
      top: row.top - box.top + card.offsetTop,
      viewTop: row.top + card.offsetTop,
      width: b.width,
      height: b.height,
      onScreen: b.bottom > 0 && b.top < window.innerHeight && b.height > 0,
    };
  });
  return {
    width: box.width,
    height: box.height,
    scrollHeight: document.documentElement.scrollHeight,
    gridTop: box.top + window.scrollY,
    cards,
    onScreen: cards.filter((card) => card.onScreen).sort((a, b) => a.index - b.index),
  };
});

// Where the card of `index` stands for `columns` columns of cards `width` wide, rows `pitch`
// apart.
const placeOf = (index, { columns, width, pitch, gap }) => ({
  left: (index % columns) * (width + gap),
  top: Math.floor(index / columns) * pitch,
});
const near = (a, b) => Math.abs(a - b) < 1;

// The columns the stylesheet's grid would make of `width`: at least 250px, 24px apart.
const columnsFor = (width) => Math.max(1, Math.floor((width + 24) / (250 + 24)));

// Checks that the cards in the page are the list's (`expected`: the names in order, '+' for
// the new-item card), each where its index puts it, that those on screen fill the view without
// a gap, and that the DOM holds no more than about three screens of rows.
function checkWindow(state, expected, label) {
  const columns = columnsFor(state.width);
  // The distance from row to row, from the cards farthest apart (a card's own height is
  // rounded by the layout).
  const byIndex = [...state.cards].sort((a, b) => a.index - b.index);
  const [first, last] = [byIndex[0], byIndex.at(-1)];
  const lastRow = Math.floor(last.index / columns);
  const pitch = lastRow > 0 ? last.top / lastRow : first.height + 24;
  const layout = { columns, width: first.width, pitch, gap: 24 };
  assert.ok(near(first.width, (state.width - 24 * (columns - 1)) / columns), label);
  assert.ok(near(pitch, first.height + 24), `${label}: rows ${pitch} apart, cards ${first.height} high`);
  const rows = Math.ceil(expected.length / columns);
  assert.ok(near(state.height, rows * pitch - 24), `${label}: the grid's height`);
  for (const card of state.cards) {
    assert.equal(card.name, expected[card.index], `${label}: card ${card.index}`);
    const place = placeOf(card.index, layout);
    assert.ok(near(card.left, place.left) && near(card.top, place.top), `${label}: card ${card.index} at ${card.left}, ${card.top}`);
  }
  const shown = state.onScreen.map((card) => card.index);
  assert.ok(shown.length > 0, label);
  assert.deepEqual(shown, Array.from({ length: shown.length }, (_, i) => shown[0] + i), `${label}: on screen`);
  const rowsInPage = new Set(state.cards.map((card) => Math.floor(card.index / columns))).size;
  assert.ok(rowsInPage <= Math.ceil(3 * 900 / pitch) + 3, `${label}: ${rowsInPage} rows in the page`);
  return layout;
}

test('a grid of 5,000 cards holds the rows near the view, as tall as the list, and follows the width', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  const expected = [...names, '+'];
  for (const width of [1500, 700, 1200]) {
    await page.setViewportSize({ width, height: 900 });
    await scrollTo(page, 0);
    let state = await grid(page);
    const layout = checkWindow(state, expected, `${width} at the top`);
    assert.equal(layout.columns, columnsFor(state.width));
    assert.equal(state.onScreen[0].index, 0);
    // A card's picture is asked for on screen; a card far off has none.
    for (const card of state.onScreen) assert.equal(card.src, card.dataSrc, `${width}: card ${card.index}`);
    assert.equal(state.onScreen[0].src, `${heroOf(0)}?thumb=x-large`);

    // Scrolled to the middle and to the end: the cards there are the list's, the new-item
    // card last.
    const middle = Math.round(state.gridTop + state.height * 0.6);
    await scrollTo(page, middle);
    state = await grid(page);
    checkWindow(state, expected, `${width} at 60 %`);
    const firstRow = Math.floor((middle - state.gridTop) / layout.pitch);
    assert.equal(state.onScreen[0].index, firstRow * layout.columns, `${width}: the first card on screen`);
    for (const card of state.onScreen) assert.equal(card.src, card.dataSrc, `${width}: card ${card.index}`);
    // The page's end is the grid's (and what follows it), not a guess.
    await scrollTo(page, state.scrollHeight);
    state = await grid(page);
    checkWindow(state, expected, `${width} at the end`);
    assert.equal(state.onScreen.at(-1).index, total);
    assert.equal(state.onScreen.at(-1).name, '+');
  }
  // Cards scrolled away let their pictures go: the pictures asked for are those of the cards
  // in the page.
  const asked = await page.evaluate(() => [...document.querySelectorAll('img[src^="asset:"]')]
    .filter((img) => !img.closest('#cards-container')).length);
  assert.equal(asked, 0);
  assert.deepEqual(opened.errors, []);
});

test('a search filters the grid in place: the list\'s cards in order, the pictures of items still shown kept', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  await page.setViewportSize({ width: 1200, height: 900 });
  // Marks every picture element in the page with its card's name.
  await page.evaluate(() => {
    for (const img of document.querySelectorAll('#cards-container img')) img.mark = img.closest('.card').dataset.name;
  });
  const marked = () => page.evaluate(() => [...document.querySelectorAll('#cards-container .card')]
    .filter((card) => card.querySelector('img')?.mark !== undefined)
    .map((card) => [card.dataset.name, card.querySelector('img').mark === card.dataset.name, 'picture' in card.querySelector('img').dataset]));

  // Each step as typed: the names found (the last word also as a prefix), then the grid back.
  const steps = [
    ['Figur 00', names.filter((name) => name.startsWith('Figur 00'))],
    ['Figur 000', names.slice(0, 10)],
    ['Figur 0003', ['Figur 0003']],
    ['Figur 000', names.slice(0, 10)],
    ['', [...names, '+']],
  ];
  for (const [query, expected] of steps) {
    await page.fill('#search-field', query);
    await frames(page);
    const state = await grid(page);
    checkWindow(state, expected, `"${query}"`);
    assert.equal(state.cards.length, Math.min(state.cards.length, expected.length));
    assert.deepEqual(state.onScreen.map((card) => card.index).slice(0, 1), [0]);
    // The pictures of the items still shown are the very elements they had, with their image;
    // the cards on screen all have theirs.
    for (const [name, kept, hasSrc] of await marked()) {
      assert.ok(kept && hasSrc, `"${query}": ${name}'s picture`);
    }
    for (const card of state.onScreen) assert.equal(card.src, card.dataSrc, `"${query}": ${card.name}`);
  }
  // Back to the whole list, the first screen's pictures are those marked before the search.
  const kept = await marked();
  assert.deepEqual(kept.map(([name]) => name).slice(0, 4), ['Figur 0000', 'Figur 0003', 'Figur 0006', 'Figur 0009']);
  assert.deepEqual(opened.errors, []);
});

test('the keyboard focus belongs to the list: Tab, arrows, End, rows reused, a redraw, the way back', async (t) => {
  const opened = await open(t, { scan_item: ok(null) });
  const { page } = opened;
  await page.setViewportSize({ width: 1200, height: 900 });
  const focus = () => page.evaluate(() => {
    const active = document.activeElement;
    return { name: active.dataset?.name ?? (active.dataset?.action === 'add' ? '+' : active.id), index: active.dataset?.index };
  });
  const press = async (key) => {
    await page.keyboard.press(key);
    await frames(page);
  };
  // Tab reaches the grid in one stop, on its first card.
  await page.focus('#search-field');
  for (let i = 0; i < 25 && (await focus()).name !== 'Figur 0000'; i += 1) await press('Tab');
  assert.deepEqual(await focus(), { name: 'Figur 0000', index: '0' });
  const columns = columnsFor((await grid(page)).width);
  await press('ArrowRight');
  await press('ArrowDown');
  assert.equal((await focus()).name, names[columns + 1]);
  await press('End');
  assert.deepEqual(await focus(), { name: '+', index: String(total) });
  await press('Home');
  assert.equal((await focus()).name, names[0]);
  for (let i = 0; i < 12; i += 1) await press('PageDown');
  const far = await focus();
  const farIndex = Number(far.index);
  assert.ok(farIndex > 20 * columns, far.index);
  assert.equal(far.name, names[farIndex]);

  // Scrolled away by the mouse, its row reused: the grid holds the focus for the card, and
  // gives it back to the card when it comes back; an arrow moves on from it.
  await scrollTo(page, 0);
  assert.equal((await grid(page)).cards.some((card) => card.index === farIndex), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'cards-container');
  await press('ArrowRight');
  assert.equal((await focus()).name, names[farIndex + 1]);
  const rowTop = await page.evaluate(() => document.activeElement.getBoundingClientRect().top + window.scrollY);
  await scrollTo(page, 0);
  await scrollTo(page, rowTop - 100);
  assert.equal((await focus()).name, names[farIndex + 1]);

  // The library read again with an item before it: the focus stays on its item.
  const changed = { ...library, personen: [person('Aaron', -1), ...library.personen] };
  await opened.answer('scan_structure', ok(changed));
  await opened.send('library-changed', { items: [], whole: true });
  await opened.answered();
  await frames(page);
  assert.deepEqual(await focus(), { name: names[farIndex + 1], index: String(farIndex + 2) });

  // Enter opens it; Back returns to the grid where it was, the focus again on the card.
  const scrolled = await page.evaluate(() => window.scrollY);
  await press('Enter');
  assert.equal(await page.textContent('#detail-title'), names[farIndex + 1]);
  await page.click('#detail-view .back-btn');
  await frames(page);
  assert.equal(await page.evaluate(() => window.scrollY), scrolled);
  checkWindow(await grid(page), ['Aaron', ...names, '+'], 'back');
  // The grid's Tab stop gives the focus to its card.
  await page.evaluate(() => document.getElementById('cards-container').focus());
  await frames(page);
  assert.equal((await focus()).name, names[farIndex + 1]);
  assert.deepEqual(opened.errors, []);
});

test('a grid hidden behind an item page keeps its cards and scroll, and shows the list read meanwhile', async (t) => {
  const opened = await open(t, { scan_item: ok(null) });
  const { page } = opened;
  await page.setViewportSize({ width: 1200, height: 900 });
  await scrollTo(page, 20_000);
  const before = await grid(page);
  // A card wholly in view, below the header.
  const { name } = before.onScreen.find((card) => card.viewTop > 300);
  await page.evaluate(() => {
    for (const img of document.querySelectorAll('#cards-container img')) img.mark = true;
  });
  await page.click(`#cards-container [data-name="${name}"]`);
  assert.equal(await page.textContent('#detail-title'), name);
  await page.click('#detail-view .back-btn');
  await frames(page);
  const back = await grid(page);
  assert.equal(await page.evaluate(() => window.scrollY), 20_000);
  assert.deepEqual(back.onScreen, before.onScreen);
  assert.ok(await page.evaluate(() => [...document.querySelectorAll('#cards-container img')].every((img) => img.mark)));

  // The library changes while the item page shows: the way back shows the list as read now,
  // in the very frame the grid shows again (at the top of the grid, where no scroll on the
  // way back has the grid drawn anew).
  await scrollTo(page, 0);
  await page.click('#cards-container [data-name="Figur 0002"]');
  const fewer = { ...library, personen: library.personen.filter((_, i) => i % 2 === 0) };
  await opened.answer('scan_structure', ok(fewer));
  await opened.send('library-changed', { items: [], whole: true });
  await opened.answered();
  assert.equal(await page.textContent('#detail-title'), 'Figur 0002');
  const expected = [...fewer.personen.map((entry) => entry.name), '+'];
  // The hidden grid holds the list as read now, for the way back.
  const hidden = await page.$$eval('#cards-container .card[data-index]', (cards) =>
    cards.map((card) => [Number(card.dataset.index), card.dataset.name ?? '+']));
  assert.ok(hidden.length > 0);
  for (const [index, shown] of hidden) assert.equal(shown, expected[index], `hidden card ${index}`);
  // Read in the first frame the grid shows again, before it is painted: an observer made after
  // the page's own is told after them.
  const shownFirst = await page.evaluate(() => new Promise((done) => {
    const container = document.getElementById('cards-container');
    const observer = new ResizeObserver(() => {
      observer.disconnect();
      done([...container.querySelectorAll('.card[data-name]')].map((card) => [Number(card.dataset.index), card.dataset.name]));
    });
    document.querySelector('#detail-view .back-btn').click();
    observer.observe(container);
  }));
  assert.ok(shownFirst.length > 0);
  for (const [index, shown] of shownFirst) assert.equal(shown, expected[index], `card ${index}`);
  const drawnBack = await grid(page);
  checkWindow(drawnBack, expected, 'fewer');
  for (const card of drawnBack.onScreen) assert.equal(card.src, card.dataSrc, `card ${card.index}`);
  assert.deepEqual(opened.errors, []);
});
