// The search field in the real window: Ctrl+F and typing with real key events filter the cards
// at once and show the pictures the host's search index finds by their prompts; a click on one
// opens it in the lightbox with its information; Escape closes the lightbox, then clears the
// search and brings the grid back.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { withTexts } from './png-texts.mjs';
import { assetUrl, catchMessages, makeTempDir, metaText, waitFor, withApp } from './webdriver.mjs';
import { clickAt, focus, pressKeys, screenPoint, typeText, waitForWindow } from './x11.mjs';

const limits = { timeout: 240_000 };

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
    const cards = () => session.execute(
      'return [...document.querySelectorAll("#cards-container .card")].map((card) => card.dataset.name ?? "+");');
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
