// The search field in the real window: Ctrl+F and typing with real key events filter the cards
// at once and show the pictures the host's search index finds by their prompts; a click on one
// opens it in the lightbox with its information; Escape closes the lightbox, then clears the
// search and brings the grid back. On 650 cards, typing moves the pictures of the cards that stay
// shown without touching them; Escape goes back to the item page where Ctrl+F was pressed; a tab
// without matches names the tab that has them, and a click there shows them.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { withTexts } from './png-texts.mjs';
import { assetUrl, catchMessages, gridNames, makeTempDir, metaText, waitFor, withApp } from './webdriver.mjs';
import { clickAt, focus, pressKeys, screenPoint, typeText, waitForWindow } from './x11.mjs';

const limits = { timeout: 240_000 };
const makeLibraryBinary = resolve(process.env.QUORIVANE_MAKE_LIBRARY ??
  join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'quorivane-make-library'));

// A grey PNG picture carrying `prompt` as a generator's parameters text.
function png(prompt) {
  const drawn = execFileSync('convert', ['-size', '24x16', 'xc:gray', '-strip', 'png:-']);
  return withTexts(drawn, [['parameters', `${prompt}\nSteps: 20, Sampler: Euler a, Seed: 42, Size: 24x16`]]);
}

// HOME with a library: characters and their pictures' prompts, and the settings pointing at it.
function setUp(t) {
  const dir = makeTempDir('quorivane-search-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  const characters = [
    ['Mira', 'rote Jacke, Café am Hafen', { Angles: ['fox.png', 'a fox in the snow'], Shots: ['street.png', 'a busy street'] }],
    ['Tom', 'grauer Hut', { Shots: ['fox2.png', 'a sleeping fox, snow'] }],
    ['Élodie', 'blonde Haare', {}],
  ];
  const paths = {};
  for (const [name, prompt, pictures] of characters) {
    const folder = join(root, 'Characters', name);
    for (const sub of ['Foundation', 'Angles', 'Shots']) mkdirSync(join(folder, sub), { recursive: true });
    writeFileSync(join(folder, '_meta.json'), metaText(name, prompt, [], []));
    for (const [sub, [file, text]] of Object.entries(pictures)) {
      paths[file] = join(folder, sub, file);
      writeFileSync(paths[file], png(text));
    }
  }
  for (const category of ['Locations', 'Projects']) mkdirSync(join(root, category), { recursive: true });
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  return { home, paths };
}

test('Ctrl+F and typing filter the cards and show the pictures found; Escape brings the grid back', limits, async (t) => {
  const { home, paths } = setUp(t);
  await withApp(t, async (app) => {
    const { session } = app;
    await catchMessages(session);
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    // There is no window manager to give the window the keyboard.
    await focus(windowId);
    const cards = () => gridNames(session);
    const strip = () => session.execute(`
      const strip = document.getElementById('search-pictures');
      return strip.checkVisibility() ? [...strip.querySelectorAll('img')].map((img) => img.dataset.original) : [];`);
    const allCards = await cards();
    assert.deepEqual([...allCards].sort(), ['+', 'Mira', 'Tom', 'Élodie']);

    await pressKeys('ctrl+f');
    await waitFor(() => session.execute('return document.activeElement?.id === "search-field";'),
                  { what: 'the search field to have the focus' });
    // Case and accents aside: "cafe" finds Mira's "Café".
    await typeText('cafe');
    await waitFor(async () => JSON.stringify(await cards()) === '["Mira"]', { what: 'the grid to show Mira alone' });

    // The pictures whose prompts hold "fox", from the host's index, as large thumbnails. The
    // index is read in the background after the start: the page asks again once it is done.
    await pressKeys('ctrl+a');
    await typeText('fox sno');
    const foxes = [assetUrl(paths['fox.png']), assetUrl(paths['fox2.png'])];
    await waitFor(async () => JSON.stringify((await strip()).sort()) === JSON.stringify([...foxes].sort()),
                  { timeout: 30_000, what: 'the strip of the pictures of foxes' });
    assert.deepEqual(await cards(), []);
    assert.equal(await session.execute('return document.getElementById("search-nothing").checkVisibility();'), false);
    const thumbnails = await session.execute(
      'return [...document.querySelectorAll("#search-pictures img")].map((img) => img.getAttribute("src"));');
    assert.deepEqual(thumbnails.map((src) => src.replace(/\?thumb=large$/, '')).sort(), [...foxes].sort());

    // A click on one: the lightbox with its information panel.
    const shown = (await strip())[0];
    await clickAt(await screenPoint(session, windowId, '#search-pictures-grid [data-index="0"]'));
    await waitFor(() => session.execute(`
      const lightbox = document.getElementById('lightbox');
      return lightbox.classList.contains('active') && lightbox.getAnimations({ subtree: true }).length === 0;`),
    { what: 'the lightbox to open' });
    assert.equal(await session.execute('return document.getElementById("lightbox-image").getAttribute("src");'), shown);
    assert.equal(await session.execute('return document.getElementById("lightbox-info").getClientRects().length > 0;'), true);
    const prompt = shown === foxes[0] ? 'a fox in the snow' : 'a sleeping fox, snow';
    await waitFor(async () => (await session.execute(
      'return document.querySelector(\'#lightbox-info [data-field="infoPrompt"]\')?.textContent ?? null;')) === prompt,
    { what: 'the panel to show the picture\'s prompt' });

    // Escape closes the lightbox; in the field, Escape clears it and the grid is back.
    await pressKeys('Escape');
    await waitFor(async () => !(await session.execute(
      'return document.getElementById("lightbox").classList.contains("active");')), { what: 'the lightbox to close' });
    await pressKeys('ctrl+f');
    await pressKeys('Escape');
    await waitFor(async () => JSON.stringify(await cards()) === JSON.stringify(allCards), { what: 'the whole grid' });
    assert.equal(await session.execute('return document.getElementById("search-field").value;'), '');
    assert.deepEqual(await strip(), []);

    // Nothing at all: the note.
    await pressKeys('ctrl+f');
    await typeText('zebra');
    await waitFor(() => session.execute('return document.getElementById("search-nothing").checkVisibility();'),
                  { what: '"Nothing found"' });
    assert.equal(await session.execute('return document.getElementById("search-nothing").textContent;'), 'Nothing found');
    assert.deepEqual(await session.execute('return window.messages;'), []);
  }, { home });
});

// The characters whose cards are on screen, in order.
const onScreen = (session) => session.execute(`
  return [...document.querySelectorAll('#cards-container .card[data-name]')].filter((card) => {
    const box = card.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight && box.height > 0;
  }).sort((a, b) => a.dataset.index - b.dataset.index).map((card) => card.dataset.name);`);

test('typing into the field on 650 cards moves the pictures of the cards that stay shown, untouched', limits, async (t) => {
  const dir = makeTempDir('quorivane-search-many-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  const made = spawnSync(makeLibraryBinary, [root, '--characters', '650', '--locations', '0', '--projects', '0',
                                             '--pictures', '1'], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));

  await withApp(t, async (app) => {
    const { session } = app;
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    await focus(windowId);
    // The grid, its first screen of pictures loaded; the list, read by scrolling through it,
    // is the 650 characters and the new-item card.
    await waitFor(() => session.execute(`
      const cards = [...document.querySelectorAll('#cards-container .card[data-name]')];
      const first = cards.filter((card) => Number(card.dataset.index) < 8).map((card) => card.querySelector('img'));
      return first.length === 8 && first.every((img) => img && img.complete && img.naturalWidth > 0);`),
    { timeout: 60_000, what: 'the grid with its first pictures' });
    const all = (await gridNames(session)).slice(0, -1);
    assert.equal(all.length, 650);
    const before = await onScreen(session);
    // The folders come in the order the disk lists them: the word typed is the first of the
    // names on screen that is typed with plain letters ("Kofi 3" → "kof").
    const base = before.map((name) => name.replace(/ \d+$/, '')).find((name) => /^[A-Za-z]+$/.test(name));
    assert.ok(base, before.join(', '));
    const typed = base.slice(0, 3).toLowerCase();
    const ofBase = all.filter((name) => name === base || name.startsWith(`${base} `));
    // Every picture in the page gets a mark, and every change of a picture's src is noted.
    await session.execute(`
      window.srcChanges = [];
      for (const card of document.querySelectorAll('#cards-container .card[data-name]')) {
        const img = card.querySelector('img');
        img.mark = card.dataset.name;
        img.markedSrc = img.dataset.picture;
      }
      new MutationObserver((records) => {
        for (const record of records) window.srcChanges.push(record.target.alt);
      }).observe(document.getElementById('cards-container'),
                 { subtree: true, attributes: true, attributeFilter: ['src'] });`);

    // Typed letter by letter: each letter narrows the grid, down to the cards of that name.
    await pressKeys('ctrl+f');
    await typeText(typed);
    await waitFor(async () => (await session.execute('return document.getElementById("search-field").value;')) === typed,
                  { what: 'the letters in the field' });
    await waitFor(async () => {
      const names = await onScreen(session);
      return names.length > 0 && names.every((name) => ofBase.includes(name));
    }, { what: `the cards of ${base} alone on screen` });
    const after = await onScreen(session);
    const stayed = before.filter((name) => after.includes(name));
    assert.ok(stayed.length > 0, `${before.join(', ')} / ${after.join(', ')}`);
    // The cards on screen now that had their pictures before show the same picture elements
    // with the same src, never emptied or set again; those on screen before and now are among
    // them.
    const kept = await session.execute(`
      const shown = new Set(arguments[0]);
      return [...document.querySelectorAll('#cards-container .card[data-name]')]
        .filter((card) => shown.has(card.dataset.name) && card.querySelector('img').markedSrc)
        .map((card) => {
          const img = card.querySelector('img');
          return [card.dataset.name, img.mark === card.dataset.name, img.dataset.picture === img.markedSrc];
        });`, [after]);
    assert.deepEqual(stayed.filter((name) => !kept.some(([keptName]) => keptName === name)), []);
    assert.deepEqual(kept, kept.map(([name]) => [name, true, true]));
    const changes = await session.execute('return window.srcChanges;');
    assert.deepEqual(changes.filter((name) => kept.some(([keptName]) => keptName === name)), []);
    // The whole list found, in the disk's order, without the new-item card.
    const found = await gridNames(session);
    assert.deepEqual(found, ofBase);
    assert.ok(found.length >= 54);

    // Deleting the letters brings the grid back with the same pictures.
    await pressKeys('BackSpace', 'BackSpace', 'BackSpace');
    await waitFor(async () => (await session.execute('return document.getElementById("search-field").value;')) === '',
                  { what: 'the field emptied' });
    await waitFor(() => session.execute(
      'return document.querySelector("#cards-container .card[data-index=\'0\']") !== null;'), { what: 'the top of the grid' });
    // The cards the letters took off come back with the very pictures they had (those found
    // were scrolled away above, reading the list, and let theirs go then).
    const back = await session.execute(`
      const found = new Set(arguments[0]);
      return [...document.querySelectorAll('#cards-container .card[data-name]')]
        .filter((card) => Number(card.dataset.index) < 8 && !found.has(card.dataset.name))
        .map((card) => [card.dataset.name, card.querySelector('img').mark === card.dataset.name]);`, [ofBase]);
    assert.ok(back.length > 0);
    assert.deepEqual(back, back.map(([name]) => [name, true]));
    assert.deepEqual(await gridNames(session), [...all, '+']);
  }, { home });
});

test('Escape goes back to the item page where Ctrl+F was pressed; another tab\'s matches are a click away', limits, async (t) => {
  const { home } = setUp(t);
  const harbour = join(home, 'Bibliothek', 'Locations', 'Hafen');
  mkdirSync(harbour, { recursive: true });
  writeFileSync(join(harbour, '_meta.json'), metaText('Hafen', 'Kräne im Nebel', [], []));
  await withApp(t, async (app) => {
    const { session } = app;
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    await focus(windowId);
    const view = () => session.execute(`
      return ['home-view', 'detail-view'].find((id) => document.getElementById(id).checkVisibility()) + ' ' +
        document.getElementById('detail-title').textContent;`);
    await clickAt(await screenPoint(session, windowId, '#cards-container [data-name="Tom"]'));
    await waitFor(async () => (await view()) === 'detail-view Tom', { what: 'Tom\'s page' });

    await pressKeys('ctrl+f');
    await typeText('mira');
    await waitFor(async () => JSON.stringify(await gridNames(session)) === '["Mira"]',
    { what: 'Mira found' });
    assert.equal(await view(), 'home-view Tom');
    await pressKeys('Escape');
    await waitFor(async () => (await view()) === 'detail-view Tom', { what: 'Tom\'s page again' });
    assert.equal(await session.execute('return document.getElementById("search-field").value;'), '');

    // "krane" is no character's: the note names the location, a click shows it.
    await pressKeys('ctrl+f');
    await typeText('krane');
    await waitFor(() => session.execute('return document.getElementById("search-elsewhere").checkVisibility();'),
                  { what: 'the other tab\'s matches' });
    assert.equal(await session.execute('return document.getElementById("search-elsewhere").textContent;'),
                 '1 match in Locations');
    assert.equal(await session.execute('return document.getElementById("search-nothing").checkVisibility();'), false);
    await clickAt(await screenPoint(session, windowId, '#search-elsewhere button'));
    await waitFor(async () => JSON.stringify(await gridNames(session)) === '["Hafen"]',
    { what: 'the location found' });
    assert.equal(await session.execute('return document.querySelector(".tab.active").dataset.tab;'), 'orte');
    assert.equal(await session.execute('return document.getElementById("search-field").value;'), 'krane');
  }, { home });
});
