// A big library's grid: drawn a chunk at a time, every chunk whole rows, in list order, and
// drawn again when the window's width changes the number of columns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, browserForFile } from './harness.mjs';

const browser = browserForFile();

const names = Array.from({ length: 2000 }, (_, i) => `Figur ${String(i).padStart(4, '0')}`);
const library = {
  personen: names.map((name, i) => ({
    name, shortPrompt: '', angles: [], shots: [],
    heroImage: i % 3 ? null : `asset://localhost/%2Flib%2F${i}.png`,
  })),
  orte: [],
  projekte: [],
};

// Waits for the whole grid, then reads it: the names in order, and per chunk its number of
// cards and the columns its rows show.
const wholeGrid = (page) => page.waitForFunction((count) => {
  const cards = document.querySelectorAll('#cards-container .card[data-name]');
  if (cards.length < count) return null;
  return {
    names: [...cards].map((card) => card.dataset.name),
    chunks: [...document.querySelectorAll('#cards-container .cards-chunk')].map((chunk) => ({
      cards: chunk.querySelectorAll('.card[data-name]').length,
      columns: getComputedStyle(chunk).gridTemplateColumns.split(' ').length,
    })),
    last: document.querySelector('#cards-container > :last-child > :last-child').dataset.action,
  };
}, names.length, { timeout: 30_000 }).then((handle) => handle.jsonValue());

test('a big grid comes in chunks of whole rows, in list order, and follows the columns', async (t) => {
  const opened = await browser.open({
    bridge: { get_root_folder: ok('/lib'), scan_structure: ok(library) },
  });
  t.after(() => opened.close());
  const { page } = opened;

  for (const width of [900, 1500, 700]) {
    await page.setViewportSize({ width, height: 900 });
    // The new width reaches the page's observer with the next frames.
    await page.evaluate(() => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next))));
    const grid = await wholeGrid(page);
    assert.deepEqual(grid.names, names, `${width}`);
    assert.equal(grid.last, 'add');
    const [{ columns }] = grid.chunks;
    assert.ok(grid.chunks.length > 1, `${width}`);
    for (const chunk of grid.chunks.slice(0, -1)) {
      assert.equal(chunk.columns, columns, `${width}`);
      assert.equal(chunk.cards % columns, 0, `${width}: ${chunk.cards} cards in ${columns} columns`);
    }
  }
  assert.deepEqual(opened.errors, []);
});
