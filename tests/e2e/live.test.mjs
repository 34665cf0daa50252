// The live library in the real window: events from the window to the page through the
// bridge, caused by real changes on disk, and the page following the library on disk without
// losing the user's place. The last case runs the application in a user namespace of its own
// with a low limit of inotify watches.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  appBinary, assetUrl, isActive, makeTempDir, metaText, waitFor, waitOpen, withApp,
} from './webdriver.mjs';
import { clickAt, focus, screenPoint, typeText, waitForWindow } from './x11.mjs';

const limits = { timeout: 240_000 };

// A whole 1×1 PNG.
const tinyPng = Buffer.from(
  '89504e470d0a1a0a0000000d4948445200000001000000010806000000' +
  '1f15c4890000000d49444154789c63000100000500010d0a2db40000000049454e44ae426082', 'hex');

// HOME with a library of the characters and locations named (each with a record and one
// picture in Shots) and the settings pointing at it.
function setUp(t, { characters = ['Ann'], locations = [] } = {}) {
  const dir = makeTempDir('quorivane-live-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Library');
  mkdirSync(join(root, 'Projects'), { recursive: true });
  const items = [...characters.map((name) => ['Characters', name]), ...locations.map((name) => ['Locations', name])];
  mkdirSync(join(root, 'Locations'), { recursive: true });
  mkdirSync(join(root, 'Characters'), { recursive: true });
  for (const [category, name] of items) addItem(root, category, name);
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  return { dir, home, root };
}

function addItem(root, category, name) {
  const folder = join(root, category, name);
  mkdirSync(join(folder, 'Shots'), { recursive: true });
  writeFileSync(join(folder, 'Shots', 'first.png'), tinyPng);
  writeFileSync(join(folder, '_meta.json'), metaText(name, `${name} prompt`, [], []));
}

const addPicture = (root, item, file) => {
  const path = join(root, 'Characters', item, 'Shots', file);
  writeFileSync(path, tinyPng);
  return path;
};

// The pictures the search index finds for `query`, by path, asked through the bridge.
async function foundPaths(session, query) {
  const answer = await session.invoke('search_library', { query });
  assert.equal(answer.ok, true, answer.error);
  return answer.value.pictures.map((picture) => picture.path);
}

// Waits until the index holds the picture at `path` (found by its file name). The window
// sends its "library-changed" event before it updates the index for the change, and the
// bridge keeps the window's messages in order, so the event is in the page before the
// answer that finds the picture.
const indexed = (session, path, name) => waitFor(
  async () => (await foundPaths(session, name)).includes(path), { timeout: 30_000, what: `${name} in the index` });

// A page of the app's origin where no script of the page's own runs, so nothing listens until
// the test does: one of the page's files shown as a document.
async function openQuietPage(session) {
  await session.command('POST', '/url', { url: 'quorivane://localhost/styles.css' });
  await waitFor(() => session.execute(
    'return document.readyState === "complete" && typeof window.quorivane?.listen === "function";'),
  { what: 'the quiet page' });
}

// Listens in the page: every event goes to window.heard as [name, value]; with `fail`, the
// handler throws after noting each.
const listen = (session, { fail = false } = {}) => session.execute(`
  window.heard = [];
  window.quorivane.listen((name, value) => {
    window.heard.push([name, value]);
    if (arguments[0]) throw new Error('a listener that fails');
  });`, [fail]);
const heard = (session) => session.execute('return window.heard ?? [];');
const changedItems = async (session) => (await heard(session))
  .filter(([name]) => name === 'library-changed')
  .map(([, value]) => value);
const changeOf = (name) => ({ items: [{ category: 'personen', name }], whole: false });

test('events reach the page in the order sent, those sent before it listened included', limits, async (t) => {
  const names = ['Ann', 'Bea', 'Cleo', 'Dora', 'Ella'];
  const { home, root } = setUp(t, { characters: names });
  await withApp(t, async ({ session }) => {
    // The page's own scan has the window follow the library and index it.
    await indexed(session, join(root, 'Characters', 'Ann', 'Shots', 'first.png'), 'first');
    await openQuietPage(session);

    // Three changes, each taken into the index before the next, while nobody listens.
    for (const name of names.slice(0, 3)) {
      await indexed(session, addPicture(root, name, `late-${name}.png`), `late-${name}`);
    }
    // A handler that throws does not stop the events after it.
    await listen(session, { fail: true });
    await waitFor(async () => (await changedItems(session)).length === 3, { what: 'the kept events' });
    assert.deepEqual(await changedItems(session), names.slice(0, 3).map(changeOf));
    // Each change's index update was told after its change.
    const order = (await heard(session)).map(([name]) => name).filter((name) => name !== 'index-progress');
    const firstChange = order.indexOf('library-changed');
    assert.deepEqual(order.slice(firstChange),
                     ['library-changed', 'index-updated', 'library-changed', 'index-updated',
                      'library-changed', 'index-updated'].slice(0, order.length - firstChange));

    // Events after listen come as they happen; a second listen takes over from the first.
    await listen(session);
    await indexed(session, addPicture(root, 'Dora', 'live.png'), 'live');
    await waitFor(async () => (await changedItems(session)).length === 1, { what: 'the event after listen' });
    assert.deepEqual(await changedItems(session), [changeOf('Dora')]);

    // A page loaded afresh starts with an empty queue: nothing of the page before it.
    await openQuietPage(session);
    await indexed(session, addPicture(root, 'Ella', 'fresh.png'), 'fresh');
    await listen(session);
    await waitFor(async () => (await changedItems(session)).length >= 1, { what: 'the event after the reload' });
    assert.deepEqual(await changedItems(session), [changeOf('Ella')]);
  }, { home });
});

// A change of root folder moves the watches and indexes the new library alone, telling the
// page the progress (never past its total, the last at its total) and then that it is done.
test('another root: its reading is told up to its total, then the index holds it alone and it is followed', limits, async (t) => {
  const { dir, home, root } = setUp(t, { characters: ['Ann'] });
  const other = join(dir, 'Other');
  addItem(other, 'Characters', 'Bea');
  for (let i = 0; i < 60; ++i) addPicture(other, 'Bea', `many-${i}.png`);
  mkdirSync(join(other, 'Locations'));
  mkdirSync(join(other, 'Projects'));
  await withApp(t, async ({ session }) => {
    await indexed(session, join(root, 'Characters', 'Ann', 'Shots', 'first.png'), 'first');
    await openQuietPage(session);
    await listen(session);
    writeFileSync(join(home, '.config', 'QuorivaneCharacterDashboard', 'config.json'),
                  JSON.stringify({ rootFolder: other }));
    assert.equal((await session.invoke('scan_structure')).ok, true);
    await waitFor(async () => (await heard(session)).some(([name]) => name === 'index-updated'),
                  { timeout: 30_000, what: 'index-updated' });
    const told = (await heard(session)).map(([name]) => name);
    const progress = (await heard(session)).filter(([name]) => name === 'index-progress').map(([, value]) => value);
    assert.ok(progress.length > 0, JSON.stringify(told));
    for (const [i, step] of progress.entries()) {
      assert.ok(step.read <= step.total, JSON.stringify(step));
      if (i > 0) assert.ok(step.read >= progress[i - 1].read, JSON.stringify(progress));
    }
    assert.deepEqual(progress.at(-1), { read: 61, total: 61 });
    assert.ok(told.lastIndexOf('index-progress') < told.indexOf('index-updated'), JSON.stringify(told));
    const firsts = await foundPaths(session, 'first');
    assert.deepEqual(firsts, [join(other, 'Characters', 'Bea', 'Shots', 'first.png')]);

    // The old library is no longer followed, the new one is.
    addPicture(root, 'Ann', 'unseen.png');
    await indexed(session, addPicture(other, 'Bea', 'seen.png'), 'seen');
    assert.deepEqual(await changedItems(session), [changeOf('Bea')]);
  }, { home });
});

const card = (name) => `#cards-container .card[data-name=${JSON.stringify(name)}]`;
const shotTile = (path) => `#shots-gallery img[data-original="${assetUrl(path)}"]`;
const exists = (session, selector) => session.execute(
  'return document.querySelector(arguments[0]) !== null;', [selector]);

test('the page follows the disk: new pictures and items appear, the lightbox and a dialog keep their state', limits, async (t) => {
  const { home, root } = setUp(t, { characters: ['Ann'] });
  await withApp(t, async (app) => {
    const { session } = app;
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    // There is no window manager to give the window the keyboard.
    await focus(windowId);
    const click = async (selector) => clickAt(await screenPoint(session, windowId, selector));

    // A picture saved into the gallery shown appears as a tile.
    await click(card('Ann'));
    await waitFor(() => exists(session, shotTile(join(root, 'Characters', 'Ann', 'Shots', 'first.png'))),
                  { what: 'Ann\'s page' });
    const saved = addPicture(root, 'Ann', 'saved.png');
    await waitFor(() => exists(session, shotTile(saved)), { timeout: 20_000, what: 'the saved picture\'s tile' });

    // The lightbox open on a picture stays open on it through a rescan of its item.
    await click(shotTile(saved));
    await waitOpen(session, 'lightbox');
    const shown = () => session.execute('return document.getElementById("lightbox-image").getAttribute("src");');
    const before = await shown();
    const behind = addPicture(root, 'Ann', 'behind.png');
    await waitFor(() => exists(session, shotTile(behind)), { timeout: 20_000, what: 'the tile behind the lightbox' });
    assert.equal(await isActive(session, 'lightbox'), true);
    assert.equal(await shown(), before);
    await session.execute('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));');
    await waitFor(async () => !(await isActive(session, 'lightbox')), { what: 'the lightbox to close' });

    // A dialog keeps its typed text through a whole rescan (a new item) and a rescan of the
    // item shown.
    await click('#edit-prompt-btn');
    await waitFor(() => isActive(session, 'edit-prompt-modal'), { what: 'the prompt dialog' });
    await typeText(' mit Hut');
    const typed = 'Ann prompt mit Hut';
    const value = () => session.execute('return document.getElementById("edit-prompt-text").value;');
    await waitFor(async () => (await value()) === typed, { what: 'the typed text' });
    addItem(root, 'Characters', 'Zoe');
    const during = addPicture(root, 'Ann', 'during.png');
    await waitFor(() => exists(session, shotTile(during)), { timeout: 20_000, what: 'the tile behind the dialog' });
    assert.equal(await isActive(session, 'edit-prompt-modal'), true);
    assert.equal(await value(), typed);
    const focused = await session.execute('return document.activeElement?.id ?? null;');
    assert.equal(focused, 'edit-prompt-text');
    await session.execute('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));');
    await waitFor(async () => !(await isActive(session, 'edit-prompt-modal')), { what: 'the dialog to close' });

    // A new item folder with its record appears as a card on its tab.
    await session.click('#detail-view .back-btn');
    await waitFor(() => exists(session, card('Zoe')), { timeout: 20_000, what: 'Zoe\'s card' });
    addItem(root, 'Characters', 'Yara');
    await waitFor(() => exists(session, card('Yara')), { timeout: 20_000, what: 'Yara\'s card' });
  }, { home });
});

// Whether this system lets us make a user namespace and set its inotify limit.
function userNamespaces() {
  const probe = spawnSync('unshare', ['--user', '--map-root-user', 'sh', '-c',
    'echo 16 >/proc/sys/user/max_inotify_watches'], { timeout: 10_000 });
  return probe.status === 0;
}

test('past the system\'s watch limit the page says live updates are off', {
  ...limits, skip: !userNamespaces() && 'user namespaces are not permitted here',
}, async (t) => {
  const { dir, home, root } = setUp(t, { characters: Array.from({ length: 30 }, (_, i) => `Figure ${i}`) });
  // The application in a user namespace whose inotify limit its folders pass.
  const wrapper = join(dir, 'few-watches.sh');
  writeFileSync(wrapper, '#!/bin/sh\nexec unshare --user --map-root-user sh -c ' +
    '\'echo 24 >/proc/sys/user/max_inotify_watches && exec "$0" "$@"\' "$QUORIVANE_REAL_APP" "$@"\n');
  chmodSync(wrapper, 0o755);
  await withApp(t, async ({ session }) => {
    const toast = () => session.execute('return document.getElementById("toast").textContent;');
    await waitFor(async () => (await toast()) === 'Live updates are off for this library: too many folders',
                  { timeout: 20_000, what: 'the notice' });
    // Refresh keeps working.
    addItem(root, 'Characters', 'After');
    await session.click('#refresh-btn');
    await waitFor(() => exists(session, card('After')), { what: 'the card after Refresh' });
  }, { home, binary: wrapper, env: { QUORIVANE_REAL_APP: appBinary } });
});
