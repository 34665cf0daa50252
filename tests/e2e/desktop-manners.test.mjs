// The real window used as a desktop app is: a message in the app's own dialog closed with
// Escape typed right after it opens, a real right-click showing the app's menu (and never the
// engine's) whose entries act, F5 and Ctrl+R keeping the item page, and a character opened
// with the keyboard alone. Real key and pointer events through the X server.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { withTexts } from './png-texts.mjs';
import {
  fakeOpener, gridNames, makeTempDir, metaText, waitFor, waitForHeroPicture, waitOpen, withApp,
} from './webdriver.mjs';
import {
  clickAt, focus, moveMouse, pressKeys, screenPoint, typeText, visibleWindows, waitForWindow,
} from './x11.mjs';

const limits = { timeout: 240_000 };
const picturePrompt = 'Leuchtturm im Nebel, Abendlicht';
const characters = ['Ada', 'Ben', 'Cleo', 'Dora', 'Emil', 'Fritz', 'Greta'];

function png(texts = []) {
  return withTexts(execFileSync('convert', ['-size', '32x32', 'xc:gray', '-strip', 'png:-']), texts);
}

// HOME with a library of a few characters; Ada has two angles, one carrying a prompt.
function setUp(t) {
  const dir = makeTempDir('quorivane-manners-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  for (const name of characters) {
    const folder = join(root, 'Characters', name);
    for (const sub of ['Foundation', 'Angles', 'Shots']) mkdirSync(join(folder, sub), { recursive: true });
    writeFileSync(join(folder, '_meta.json'), metaText(name, `${name} kurz`, [], []));
  }
  const ada = join(root, 'Characters', 'Ada');
  writeFileSync(join(ada, 'Angles', 'a.png'), png([['parameters', `${picturePrompt}\nNegative prompt: blurry\n` +
    'Steps: 20, Sampler: Euler a, CFG scale: 7, Seed: 7, Size: 32x32, Model: base_v1']]));
  writeFileSync(join(ada, 'Angles', 'b.png'), png());
  for (const category of ['Locations', 'Projects']) mkdirSync(join(root, category), { recursive: true });
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  return { dir, home, root, ada };
}

const clipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
function setClipboard(value) {
  const child = spawn('xclip', ['-i', '-selection', 'clipboard'], { stdio: ['pipe', 'ignore', 'ignore'], detached: true });
  child.stdin.end(value);
  child.unref();
}

// Everything the window shows, set up for real keys and clicks.
async function driving(app) {
  const { session } = app;
  const { id: windowId } = await waitForWindow(app.pid, 'main');
  // There is no window manager to give the window the keyboard.
  await focus(windowId);
  const point = (selector) => screenPoint(session, windowId, selector);
  return {
    session,
    windowId,
    click: async (selector) => clickAt(await point(selector)),
    rightClick: async (selector) => {
      await moveMouse(await point(selector));
      execFileSync('xdotool', ['click', '3']);
    },
    run: (script, args) => session.execute(script, args),
    // The app's own menu's entries, or null.
    menu: () => session.execute(`
      const menu = document.getElementById('context-menu');
      return menu.classList.contains('hidden') ? null
        : [...menu.querySelectorAll('.context-menu-item')].map((entry) => entry.textContent);`),
    // The windows of the app besides its main window (the engine's menus and alerts are such).
    others: async () => (await visibleWindows(app.pid)).filter((w) => w.id !== windowId),
  };
}

test('a message shows in the app\'s dialog, not the engine\'s alert, and Escape typed at once closes it', limits, async (t) => {
  const { home } = setUp(t);
  await withApp(t, async (app) => {
    const { session, click, run, others } = await driving(app);
    const message = () => run(`return {
      shown: document.getElementById('message-modal').classList.contains('active'),
      title: document.getElementById('message-title').textContent,
      text: document.getElementById('message-text').textContent,
      focused: document.activeElement.id };`);
    await click('#cards-container [data-action="add"]');
    await waitFor(() => run('return document.activeElement.id === "person-name";'), { what: 'the name field' });
    // A name the page refuses, sent with Ctrl+Enter from the prompt, and Escape right after.
    await typeText('a/b');
    await pressKeys('Return');
    await pressKeys('ctrl+Return');
    await waitFor(async () => (await message()).shown, { what: 'the message' });
    assert.deepEqual(await message(), {
      shown: true, title: 'Quorivane Character Dashboard', focused: 'message-ok-btn',
      text: 'This name cannot be used as a folder name (no "/", not "." or "..", not starting with "." or "_")',
    });
    // Not the engine's alert: no window of its own (and WebDriver could not run a script
    // while one were open).
    assert.deepEqual(await others(), []);
    await pressKeys('Escape');
    await waitFor(async () => !(await message()).shown, { what: 'the message to close' });
    // Only the message closed; the dialog keeps the focus where the typing was.
    assert.equal(await run('return document.getElementById("person-modal").classList.contains("active");'), true);
    assert.equal((await message()).focused, 'person-prompt');
    // Enter closes it as well.
    await pressKeys('ctrl+Return');
    await waitFor(async () => (await message()).shown, { what: 'the message again' });
    await pressKeys('Return');
    await waitFor(async () => !(await message()).shown, { what: 'the message to close on Enter' });
    assert.equal(await session.execute('return document.getElementById("person-name").value;'), 'a/b');
  }, { home });
});

test('a right-click shows the app\'s menu, never the engine\'s, and its entries act', limits, async (t) => {
  const { dir, home, ada } = setUp(t);
  const { bin, opened } = fakeOpener(dir);
  await withApp(t, async (app) => {
    const { session, click, rightClick, menu, others, run } = await driving(app);
    // Elsewhere: no menu at all, neither the app's nor the engine's.
    for (const selector of ['.header-title', '#refresh-btn', '#cards-container']) {
      await rightClick(selector);
      await sleep(500);
      assert.equal(await menu(), null, selector);
      assert.deepEqual(await others(), [], selector);
    }
    // A text field keeps the engine's editing menu (a window of its own): the check above
    // would see one.
    await rightClick('#search-field');
    await waitFor(async () => (await others()).length > 0, { what: 'the text field\'s own menu' });
    await pressKeys('Escape');
    await waitFor(async () => (await others()).length === 0, { what: 'that menu to close' });

    // A card: Open Folder hands its folder to the opener.
    await rightClick('#cards-container .card[data-name="Ben"]');
    await waitFor(menu, { what: 'the card\'s menu' });
    assert.deepEqual(await menu(), ['Open', 'Open Folder']);
    assert.deepEqual(await others(), []);
    await pressKeys('Down', 'Return');
    assert.deepEqual(await opened(), [join(home, 'Bibliothek', 'Characters', 'Ben')]);

    // A picture: the menu by the keyboard; Copy Prompt and Copy Path reach the clipboard.
    await click('#cards-container .card[data-name="Ada"]');
    await waitForHeroPicture(session);
    const tile = (index) => `#angles-gallery .gallery-item[data-index="${index}"]`;
    await waitFor(() => run('return document.querySelectorAll("#angles-gallery .gallery-item").length === 2;'),
                  { what: 'the angles' });
    for (const [keys, expected] of [[['Up'], picturePrompt], [['End', 'Up'], join(ada, 'Angles', 'a.png')]]) {
      setClipboard('before');
      await rightClick(tile(0));
      await waitFor(async () => (await menu())?.length === 4, { what: 'the picture\'s menu' });
      assert.deepEqual(await menu(), ['Open', 'Show in Folder', 'Copy Path', 'Copy Prompt']);
      await pressKeys(...keys, 'Return');
      assert.equal(await waitFor(() => clipboard() !== 'before' && clipboard(), { what: 'the copy' }), expected);
      assert.equal(await menu(), null);
    }
    // A picture without a prompt; Open hands the picture to the system's program for it.
    await rightClick(tile(1));
    await waitFor(menu, { what: 'the second picture\'s menu' });
    assert.deepEqual(await menu(), ['Open', 'Show in Folder', 'Copy Path']);
    await click('#context-menu .context-menu-item');
    assert.deepEqual(await opened(), [join(ada, 'Angles', 'b.png')]);
    // The lightbox's picture too; Escape closes the menu and leaves the lightbox open.
    await click(tile(1));
    await waitOpen(session, 'lightbox');
    await rightClick('#lightbox-image');
    await waitFor(menu, { what: 'the lightbox picture\'s menu' });
    assert.deepEqual(await others(), []);
    await pressKeys('Escape');
    await waitFor(async () => (await menu()) === null, { what: 'the menu to close' });
    assert.equal(await run('return document.getElementById("lightbox").classList.contains("active");'), true);
  }, { home, env: { PATH: `${bin}:${process.env.PATH}` } });
});

test('F5 and Ctrl+R read the library again and keep the item page; keyboard alone opens a card', limits, async (t) => {
  const { home, root } = setUp(t);
  await withApp(t, async (app) => {
    const { run } = await driving(app);
    const focusedName = () => run('return document.activeElement.dataset?.name ?? null;');
    // The grid shows the folders in the order the directory lists them.
    const order = await gridNames(app.session);
    order.pop();
    assert.deepEqual([...order].sort(), characters);
    // From the window's first control, Tab until a card has the focus: the grid is one stop.
    let stops = 0;
    while (!(await focusedName()) && stops < 20) {
      await pressKeys('Tab');
      stops += 1;
      await sleep(100);
    }
    assert.equal(await focusedName(), order[0]);
    assert.equal(await run('return getComputedStyle(document.activeElement).outlineStyle;'), 'solid');
    const columns = await run(
      'return getComputedStyle(document.querySelector("#cards-container .virtual-row")).gridTemplateColumns.split(" ").length;');
    assert.ok(columns >= 2 && columns < characters.length, `columns: ${columns}`);
    await pressKeys('Right');
    await waitFor(async () => (await focusedName()) === order[1], { what: 'the second card' });
    await pressKeys('Down');
    const below = order[1 + columns];
    await waitFor(async () => (await focusedName()) === below, { what: `the card below: ${below}` });
    await pressKeys('Return');
    await waitFor(() => run('return document.getElementById("detail-title").textContent;').then((title) => title === below),
                  { what: `${below}'s page` });

    // Refresh reads the library again, root folder first: the settings now name a copy of the
    // library with one more character, whose card joins the grid behind the page. The page is
    // not loaded again (its own mark stays) and the item page stays.
    await run('window.notLoadedAgain = true;');
    const settingsFile = join(home, '.config', 'QuorivaneCharacterDashboard', 'config.json');
    for (const keys of [['F5'], ['ctrl+r']]) {
      const extra = `Zora ${keys.join('')}`;
      const copy = join(home, `Bibliothek ${keys.join('')}`);
      cpSync(root, copy, { recursive: true });
      const folder = join(copy, 'Characters', extra);
      for (const sub of ['Foundation', 'Angles', 'Shots']) mkdirSync(join(folder, sub), { recursive: true });
      writeFileSync(settingsFile, JSON.stringify({ rootFolder: copy }));
      await pressKeys(...keys);
      await waitFor(() => run('return document.querySelector(`#cards-container .card[data-name="${arguments[0]}"]`) !== null;', [extra]),
                    { what: `${extra}'s card after ${keys}` });
      assert.equal(await run('return window.notLoadedAgain === true;'), true, keys.join());
      assert.equal(await run('return document.getElementById("detail-title").textContent;'), below, keys.join());
      assert.equal(await run('return !document.getElementById("detail-view").classList.contains("hidden");'), true);
    }
  }, { home });
});
