// A big gallery on the virtual grid: only the rows near the view are in the page, laid out as
// the stylesheet's grid would lay out all of them, the pictures asked for in the order they are
// seen, the keyboard focus kept by index while rows are reused, a live redraw in place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, byArg, settle, browserForFile, assetUnder, item } from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/lib';
const asset = assetUnder(root);
const count = 20_000;
const shots = Array.from({ length: count }, (_, i) => asset(`Characters/Vera/Shots/${String(i).padStart(5, '0')}.png`));
const angles = ['a.png', 'b.png', 'c.png'].map((file) => asset(`Characters/Vera/Angles/${file}`));
const vera = item('Vera', '', { angles, shots });
const gallery = '#shots-gallery';

async function open(t, answers = {}) {
  const opened = await browser.open({
    bridge: { get_root_folder: ok(root), scan_structure: ok({ personen: [vera], orte: [], projekte: [] }), ...answers },
  });
  t.after(() => opened.close());
  await opened.page.setViewportSize({ width: 1200, height: 800 });
  await opened.page.click('#cards-container [data-name="Vera"]');
  // A tile under the pointer grows: the pointer rests on the header, away from the tiles.
  await opened.page.mouse.move(0, 0);
  await opened.page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
  await frames(opened.page);
  return opened;
}

// Lets the page draw: scroll and resize are handled in the next frame.
const frames = (page) => page.evaluate(() =>
  new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(next, 0)))));

async function scrollTo(page, y) {
  await page.evaluate((top) => window.scrollTo(0, top), y);
  await frames(page);
}

// How the stylesheet's own grid lays out the gallery's tiles at the gallery's width: a grid of
// plain tiles beside it, measured.
const cssGrid = (page) => page.evaluate((selector) => {
  const container = document.querySelector(selector);
  const reference = document.createElement('div');
  reference.className = 'gallery-grid';
  for (let i = 0; i < 40; i += 1) reference.append(Object.assign(document.createElement('div'), { className: 'gallery-item' }));
  container.after(reference);
  const columns = getComputedStyle(reference).gridTemplateColumns.split(' ').length;
  const first = reference.children[0].getBoundingClientRect();
  const below = reference.children[columns].getBoundingClientRect();
  const gap = parseFloat(getComputedStyle(reference).columnGap);
  reference.remove();
  return { columns, width: first.width, height: first.height, pitchY: below.top - first.top, pitchX: first.width + gap };
}, gallery);

// The gallery as the page has it: its box, the view, and every tile in the page (its index,
// picture, thumbnail asked for and place in the gallery).
const shown = (page) => page.evaluate((selector) => {
  const container = document.querySelector(selector);
  const box = container.getBoundingClientRect();
  return {
    top: box.top,
    height: box.height,
    view: window.innerHeight,
    tilesInPage: document.querySelectorAll('.gallery-item').length,
    tiles: [...container.querySelectorAll('.gallery-item')].map((tile) => {
      const img = tile.querySelector('img');
      const at = tile.getBoundingClientRect();
      return {
        index: Number(tile.dataset.index), original: img.dataset.original, picture: img.dataset.picture,
        x: at.left - box.left, y: at.top - box.top, width: at.width,
      };
    }),
  };
}, gallery);

const near = (a, b, what, within = 1) => assert.ok(Math.abs(a - b) < within, `${what}: ${a} against ${b}`);
// The height of `rows` rows of square tiles as the stylesheet's grid makes them wide; the
// browser rounds each to its layout units (1/64 px), which over thousands of rows adds up.
const nearHeight = (height, grid, rows, what) =>
  near(height, rows * grid.width + (rows - 1) * (grid.pitchX - grid.width), what, 1 + rows / 64);

test('a gallery of 20,000 pictures is as tall as all of them, with only the rows near the view in the page', async (t) => {
  const { page, errors } = await open(t);
  const grid = await cssGrid(page);
  const rows = Math.ceil(count / grid.columns);
  const start = await shown(page);
  nearHeight(start.height, grid, rows, 'the gallery\'s height');
  const galleryTop = start.top + (await page.evaluate(() => window.scrollY));
  const pageHeight = await page.evaluate(() => document.documentElement.scrollHeight);
  assert.ok(pageHeight >= galleryTop + start.height, 'the page scrolls to the last row');

  // The view and one screen either side, in whole rows.
  const bound = (Math.ceil((3 * start.view) / grid.pitchY) + 2) * grid.columns;
  for (const y of [0, galleryTop + start.height / 2, galleryTop + 1234 * grid.pitchY + 77, pageHeight]) {
    await scrollTo(page, y);
    const now = await shown(page);
    assert.ok(now.tilesInPage <= bound, `${now.tilesInPage} tiles in the page at ${y}, at most ${bound}`);
    for (const tile of now.tiles) {
      assert.equal(tile.original, shots[tile.index], `tile ${tile.index}`);
      near(tile.y, Math.floor(tile.index / grid.columns) * grid.pitchY, `row of ${tile.index}`);
      near(tile.x, (tile.index % grid.columns) * grid.pitchX, `column of ${tile.index}`);
      near(tile.width, grid.width, `width of ${tile.index}`);
    }
    // Every tile on screen is there, asking for its thumbnail.
    const firstRow = Math.max(0, Math.floor(-now.top / grid.pitchY));
    const lastRow = Math.min(rows - 1, Math.floor((now.view - now.top - 1) / grid.pitchY));
    const byIndex = new Map(now.tiles.map((tile) => [tile.index, tile]));
    for (let index = firstRow * grid.columns; index < Math.min(count, (lastRow + 1) * grid.columns) && now.top < now.view; index += 1) {
      assert.equal(byIndex.get(index)?.picture, `${shots[index]}?thumb=large`, `tile ${index} on screen at ${y}`);
    }
  }
  assert.deepEqual(errors, []);
});

test('pictures are asked for on screen first, then ahead of the scroll; those leaving let go', async (t) => {
  const { page } = await open(t);
  const grid = await cssGrid(page);
  // Every thumbnail asked for (fetched, so that it can be called off), in order, by index.
  await page.evaluate((urls) => {
    window.asked = [];
    const indexOf = new Map(urls.map((url, index) => [url, index]));
    const fetchAsked = window.fetch;
    window.fetch = (url, ...rest) => {
      const index = indexOf.get(String(url).replace(/[?]thumb=[a-z-]+$/, ''));
      if (index !== undefined) window.asked.push(index);
      return fetchAsked(url, ...rest);
    };
  }, shots);
  const galleryTop = (await shown(page)).top + (await page.evaluate(() => window.scrollY));
  // [where the page jumps to, whether the scroll went down]
  for (const [row, down] of [[3000, true], [1000, false]]) {
    await page.evaluate(() => {
      window.asked.length = 0;
      window.before = [...document.querySelectorAll('#shots-gallery img')];
    });
    await scrollTo(page, galleryTop + row * grid.pitchY);
    const now = await shown(page);
    const asked = await page.evaluate(() => window.asked);
    const rowOf = (index) => Math.floor(index / grid.columns);
    const onScreen = (index) => {
      const y = now.top + rowOf(index) * grid.pitchY;
      return y + grid.height > 0 && y < now.view;
    };
    const screen = asked.filter(onScreen);
    assert.ok(screen.length >= grid.columns, `${down}: the screen's tiles are asked for`);
    assert.deepEqual(asked.slice(0, screen.length), screen, `${down}: the screen first`);
    // Then the rows ahead, nearest first, then those behind.
    const margin = asked.slice(screen.length).map(rowOf);
    const ahead = (r) => (down ? r > rowOf(screen.at(-1)) : r < rowOf(screen[0]));
    const firstBehind = margin.findIndex((r) => !ahead(r));
    assert.ok(firstBehind > 0, `${down}: rows ahead are asked for`);
    assert.ok(margin.slice(firstBehind).every((r) => !ahead(r)), `${down}: ahead before behind`);
    const aheadRows = margin.slice(0, firstBehind);
    assert.deepEqual(aheadRows, [...aheadRows].sort((a, b) => (down ? a - b : b - a)), `${down}: nearest first`);
    // A tile asks for its picture once, and the tiles that left the page asked for nothing more.
    assert.equal(new Set(asked).size, asked.length);
    const leftBehind = await page.evaluate(() => window.before.filter((img) => !img.isConnected && (img.hasAttribute('src') || 'picture' in img.dataset)).length);
    assert.equal(leftBehind, 0, `${down}: tiles out of the page hold no picture`);
  }
});

test('the columns and tile size follow the window\'s width', async (t) => {
  const { page } = await open(t);
  for (const width of [700, 1600, 420, 1200]) {
    await page.setViewportSize({ width, height: 800 });
    await page.evaluate((selector) => document.querySelector(selector).scrollIntoView(), gallery);
    await frames(page);
    const grid = await cssGrid(page);
    const now = await shown(page);
    const rows = Math.ceil(count / grid.columns);
    nearHeight(now.height, grid, rows, `${width}: height`);
    const firstRow = now.tiles.filter((tile) => Math.abs(tile.y - now.tiles[0].y) < 1);
    assert.equal(firstRow.length, grid.columns, `${width}: columns`);
    for (const tile of now.tiles) {
      near(tile.width, grid.width, `${width}: width of ${tile.index}`);
      near(tile.x, (tile.index % grid.columns) * grid.pitchX, `${width}: column of ${tile.index}`);
    }
  }
});

// The tile with the keyboard focus: its index, and whether it is wholly in the window.
const focusedTile = (page) => page.evaluate(() => {
  const element = document.activeElement;
  const box = element.getBoundingClientRect();
  return {
    index: element.matches('.gallery-item') ? Number(element.dataset.index) : element.id,
    inView: box.top >= 0 && box.bottom <= window.innerHeight,
  };
});

test('the keyboard focus belongs to the index: keys reach tiles not in the page, and it outlives their rows', async (t) => {
  const { page } = await open(t);
  const grid = await cssGrid(page);
  const columns = grid.columns;
  const perPage = Math.floor(800 / grid.pitchY);
  const last = count - 1;
  // Tab lands on the first tile.
  await page.focus(gallery);
  assert.deepEqual(await focusedTile(page), { index: 0, inView: true });
  // [key, index focused after it]
  const steps = [
    ['ArrowRight', 1], ['ArrowLeft', 0], ['ArrowLeft', 0], ['ArrowUp', 0], ['ArrowDown', columns],
    ['PageDown', columns + perPage * columns], ['End', last], ['ArrowRight', last], ['ArrowDown', last],
    ['ArrowUp', last - columns], ['PageUp', last - columns - perPage * columns], ['Home', 0], ['ArrowUp', 0],
    ['End', last], ['ArrowLeft', last - 1], ['ArrowUp', last - 1 - columns],
  ];
  for (const [key, index] of steps) {
    await page.keyboard.press(key);
    assert.deepEqual(await focusedTile(page), { index, inView: true }, key);
  }
  const kept = last - 1 - columns;
  const bottom = await page.evaluate(() => window.scrollY);
  // Scrolled away, the focused tile's row is reused: the gallery holds the focus for it...
  await scrollTo(page, 0);
  assert.deepEqual(await focusedTile(page), { index: 'shots-gallery', inView: false });
  assert.equal(await page.locator(`${gallery} [data-index="${kept}"]`).count(), 0);
  // ... and gives it back when its row comes again.
  await scrollTo(page, bottom);
  assert.deepEqual(await focusedTile(page), { index: kept, inView: true });
  // Keys and Enter go on from the index while it is out of the page.
  await scrollTo(page, 0);
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await focusedTile(page), { index: kept + 1, inView: true });
  await scrollTo(page, 0);
  await page.keyboard.press('Enter');
  await page.locator('#lightbox.active').waitFor();
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), shots[kept + 1]);
  await page.keyboard.press('Escape');
  // Tab into the gallery again finds the index it had.
  await page.focus('#detail-title');
  await page.focus(gallery);
  assert.deepEqual(await focusedTile(page), { index: kept + 1, inView: true });
});

test('a live redraw of the page keeps its scroll, its rows and the focus, and shows the list as read', async (t) => {
  const added = asset('Characters/Vera/Shots/new.png');
  const changedShots = [added, ...shots];
  const { page, send, answered } = await open(t, {
    scan_item: byArg('name', { Vera: ok({ ...vera, shots: changedShots }) }),
  });
  const grid = await cssGrid(page);
  const galleryTop = (await shown(page)).top;
  await scrollTo(page, galleryTop + 500 * grid.pitchY);
  const focused = 502 * grid.columns + 1;
  await page.evaluate((index) => {
    document.querySelector(`#shots-gallery [data-index="${index}"]`).focus();
    for (const row of document.querySelectorAll('#shots-gallery > *')) row.dataset.before = 'yes';
  }, focused);
  const before = await shown(page);
  const scrolled = await page.evaluate(() => window.scrollY);

  await send('library-changed', { items: [{ category: 'personen', name: 'Vera' }], whole: false });
  await answered();
  await settle(page);
  await frames(page);
  const after = await shown(page);
  assert.equal(await page.evaluate(() => window.scrollY), scrolled);
  const indexes = (state) => state.tiles.map((tile) => tile.index).sort((a, b) => a - b);
  assert.deepEqual(indexes(after), indexes(before), 'the same tiles');
  for (const tile of after.tiles) assert.equal(tile.original, changedShots[tile.index], `tile ${tile.index}`);
  assert.equal(await page.locator('#shots-gallery > :not([data-before])').count(), 0, 'no row made anew');
  assert.deepEqual(await focusedTile(page), { index: focused, inView: true });
  // A click opens the list as now read.
  await page.click(`${gallery} [data-index="${focused}"]`);
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), changedShots[focused]);
});

test('asset URLs are read back into the paths the host wrote them from', async (t) => {
  const { page } = await open(t);
  // [asset URL as the host writes it (library/asset_url.cpp), path or null]
  const cases = [
    ['asset://localhost/%2Fhome%2Fu%2Fa%20b.png', '/home/u/a b.png'],
    ['asset://localhost/%2Fx%2F100%2541%20%23%3F%26%2B.png', '/x/100%41 #?&+.png'],
    ['asset://localhost/%2Fx%2F%C3%A4%E6%97%A5%F0%9F%98%80.png', '/x/ä日😀.png'],
    ['asset://localhost/%2Fa-b_c.d~e%2F%C3%A4%2B%25%3F%23%26', '/a-b_c.d~e/ä+%?#&'],
    // The query is the thumbnail's, not the path's; lower-case escapes and a lone "%" as the
    // host decodes them.
    ['asset://localhost/%2Fx%2Fa.png?thumb=large', '/x/a.png'],
    ['asset://localhost/%2fx%2f%c3%a4', '/x/ä'],
    ['asset://localhost/%2Fx%2F100%', '/x/100%'],
    ['asset://localhost/%2Fx%2F%zz%4', '/x/%zz%4'],
    // No file of the host's: not UTF-8, not absolute, a NUL, another URL, nothing.
    ['asset://localhost/%2Fx%2F%FF.png', null],
    ['asset://localhost/%2Fa%C3', null],
    ['asset://localhost/relative.png', null],
    ['asset://localhost/', null],
    ['asset://localhost/%2Fa%00b', null],
    ['samples/vicki.png', null],
    ['file:///home/u/a.png', null],
    [null, null],
  ];
  const read = await page.evaluate(async (urls) => {
    const { pathOfAssetUrl } = await import('/asset-urls.js');
    return urls.map(pathOfAssetUrl);
  }, cases.map(([url]) => url));
  assert.deepEqual(read, cases.map(([, path]) => path));
  // Every path the host's encoder writes comes back whole: each byte of the UTF-8 text outside
  // the unreserved set escaped (tests/e2e/webdriver.mjs assetUrl does the same).
  const encode = (path) => `asset://localhost/${[...Buffer.from(path, 'utf8')].map((byte) => {
    const c = String.fromCharCode(byte);
    return /[A-Za-z0-9._~-]/.test(c) ? c : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }).join('')}`;
  const paths = ['/a/b c/%41/%/?x#y', '/Ü/ß/€/日本/🎨.png', "/x/!'()*;:@&=+$,[]{}\\|^`\"<>.png", '/tab\there/new\nline'];
  const back = await page.evaluate(async (urls) => {
    const { pathOfAssetUrl } = await import('/asset-urls.js');
    return urls.map(pathOfAssetUrl);
  }, paths.map(encode));
  assert.deepEqual(back, paths);
});
