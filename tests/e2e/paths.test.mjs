// Paths from the disk in the real window: an item folder renamed in a file manager while the
// app runs, the settings file changed on disk, the library folder moved away and back. Each
// time the app must act on the folders that are there and create none anywhere else.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  fakeOpener, makeTempDir, metaText, waitFor, waitForHeroPicture, waitOpen, withApp,
} from './webdriver.mjs';
import { clickAt, focus, pressKeys, screenPoint, typeText, waitForWindow } from './x11.mjs';

const limits = { timeout: 240_000 };

// A whole 1×1 PNG.
const tinyPng = Buffer.from(
  '89504e470d0a1a0a0000000d4948445200000001000000010806000000' +
  '1f15c4890000000d49444154789c63000100000500010d0a2db40000000049454e44ae426082', 'hex');

// A library at `root` with the characters named, each with a record of that name and one
// picture in Foundation and Angles.
function makeLibrary(root, characters) {
  for (const category of ['Characters', 'Locations', 'Projects']) mkdirSync(join(root, category), { recursive: true });
  for (const name of characters) {
    const folder = join(root, 'Characters', name);
    for (const sub of ['Foundation', 'Angles', 'Shots']) mkdirSync(join(folder, sub), { recursive: true });
    writeFileSync(join(folder, 'Foundation', 'front.png'), tinyPng);
    writeFileSync(join(folder, 'Angles', 'side.png'), tinyPng);
    writeFileSync(join(folder, '_meta.json'), metaText(name, `${name} prompt`, [], []));
  }
}

// HOME whose settings point at `root`, an opener that writes down what it is given, and the
// app's environment with it first in PATH.
function setUp(t, characters) {
  const dir = makeTempDir('quorivane-paths-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  makeLibrary(root, characters);
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  const { bin, opened } = fakeOpener(dir);
  return { dir, home, root, settings, opened, env: { PATH: `${bin}:${process.env.PATH}` } };
}

// The session with the window given the keyboard, a real click on a page element, and the
// page's messages taken instead of the browser engine's alert (which would hold the driver).
async function drive(app) {
  const { session } = app;
  await session.execute('window.messages = []; window.alert = (text) => { window.messages.push(String(text)); };');
  const { id: windowId } = await waitForWindow(app.pid, 'main');
  // There is no window manager to give the window the keyboard.
  await focus(windowId);
  const click = async (selector) => clickAt(await screenPoint(session, windowId, selector));
  const exists = (selector) => session.execute('return document.querySelector(arguments[0]) !== null;', [selector]);
  const shown = (selector) => session.execute(
    'const element = document.querySelector(arguments[0]); return element !== null && element.checkVisibility();', [selector]);
  const text = (selector) => session.execute('return document.querySelector(arguments[0])?.textContent ?? null;', [selector]);
  return { session, click, exists, shown, text };
}

const card = (folder) => `#cards-container .card[data-folder=${JSON.stringify(folder)}]`;

test('a folder renamed under the running app: the hand-offs and the export act on the renamed folder and create nothing', limits, async (t) => {
  const { dir, home, root, opened, env } = setUp(t, ['Miku Hatsune']);
  const target = join(dir, 'Training');
  mkdirSync(target);
  await withApp(t, async (app) => {
    const { session, click, exists, text } = await drive(app);
    await waitFor(() => exists(card('Miku Hatsune')), { what: 'the card' });

    const characters = join(root, 'Characters');
    renameSync(join(characters, 'Miku Hatsune'), join(characters, 'Hatsune Miku'));
    // The live library follows: one card, known by its new folder, still named by its record.
    await waitFor(async () => (await exists(card('Hatsune Miku'))) && !(await exists(card('Miku Hatsune'))),
                  { timeout: 20_000, what: 'the card of the renamed folder' });
    assert.deepEqual(await session.execute(
      'return [...document.querySelectorAll("#cards-container .card[data-folder]")].map((c) => c.dataset.name);'),
    ['Miku Hatsune']);

    await click(card('Hatsune Miku'));
    await waitFor(async () => (await text('#detail-title')) === 'Miku Hatsune', { what: 'the item page' });
    await waitForHeroPicture(session);
    assert.equal(await text('#detail-folder'), 'Folder: Hatsune Miku');

    await click('#detail-view .button-row [data-folder="foundation"]');
    assert.deepEqual(await opened(), [join(characters, 'Hatsune Miku', 'Foundation')]);
    await click('#open-profile-btn');
    assert.deepEqual(await opened(), [join(characters, 'Hatsune Miku', 'Foundation', '_profile.txt')]);

    // The export, typed into right after its dialog opens.
    await click('#export-training-set-btn');
    await typeText('_neu');
    await waitFor(() => session.execute('return document.getElementById("training-trigger").value === "miku_hatsune_neu";'),
                  { what: 'the typed trigger word' });
    await waitOpen(session, 'training-set-modal');
    await click('#training-folder');
    await pressKeys('ctrl+a');
    await typeText(target);
    await waitFor(() => session.execute('return document.getElementById("training-folder").value === arguments[0];', [target]),
                  { what: 'the typed target folder' });
    await click('#training-export-btn');
    await waitFor(async () => (await text('#training-done-text')) === 'Exported 2 pictures',
                  { what: 'the export to be done' });
    assert.equal(await text('#training-destination'), join(target, '10_miku_hatsune_neu'));
    assert.deepEqual(readdirSync(join(target, '10_miku_hatsune_neu')).sort(),
                     ['front.png', 'front.txt', 'side.png', 'side.txt']);

    // Nothing was made under the record's name.
    assert.deepEqual(readdirSync(characters), ['Hatsune Miku']);
    assert.deepEqual(await session.execute('return window.messages;'), []);
  }, { home, env });
});

test('the settings changed on disk, then Refresh: Open Folder and Open Profile act on the new root', limits, async (t) => {
  const { dir, home, root, settings, opened, env } = setUp(t, ['Ann']);
  const other = join(dir, 'Andere Bibliothek');
  makeLibrary(other, ['Bea']);
  await withApp(t, async (app) => {
    const { click, exists, text } = await drive(app);
    await waitFor(() => exists(card('Ann')), { what: 'the first library' });

    writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: other }));
    await click('#refresh-btn');
    await waitFor(async () => (await exists(card('Bea'))) && !(await exists(card('Ann'))), { what: 'the other library' });

    await click('#open-root-folder-btn');
    assert.deepEqual(await opened(), [other]);
    await click('.tab-folder-btn[data-folder="characters"]');
    assert.deepEqual(await opened(), [join(other, 'Characters')]);
    await click(card('Bea'));
    await waitFor(async () => (await text('#detail-title')) === 'Bea', { what: 'Bea\'s page' });
    await click('#open-profile-btn');
    const profile = join(other, 'Characters', 'Bea', 'Foundation', '_profile.txt');
    assert.deepEqual(await opened(), [profile]);
    assert.equal(existsSync(profile), true);
    // The old library is left as it was.
    assert.deepEqual(readdirSync(root).sort(), ['Characters', 'Locations', 'Projects']);
    assert.equal(existsSync(join(root, 'Characters', 'Bea')), false);
    assert.equal(existsSync(join(root, 'Characters', 'Ann', 'Foundation', '_profile.txt')), false);
  }, { home, env });
});

test('the library folder moved away: the notice, New Character creates nothing; moved back, Retry shows the library', limits, async (t) => {
  const { dir, home, root, env } = setUp(t, ['Ann']);
  const away = join(dir, 'weg');
  await withApp(t, async (app) => {
    const { session, click, exists, shown, text } = await drive(app);
    await waitFor(() => exists(card('Ann')), { what: 'the library' });

    renameSync(root, away);
    await click('#refresh-btn');
    await waitFor(() => shown('#missing-notice'), { what: 'the notice' });
    assert.equal((await text('#missing-notice .sample-notice-text')).replace(/\s+/g, ' ').trim(),
                 `The library folder is missing: ${root}`);

    // New Character, and a name typed and Return pressed right after, as a user would.
    await click('#cards-container [data-action="add"]');
    await typeText('Nia');
    await pressKeys('Return');
    // The user is told why, in a message of the page (the engine's alert, or the app's own
    // dialog); the message dialog closes with Escape.
    const told = `The library folder is missing: ${root}`;
    await waitFor(() => session.execute(`
      return window.messages.includes(arguments[0]) ||
        [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')]
          .some((dialog) => dialog.checkVisibility() && dialog.textContent.includes(arguments[0]));`, [told]),
    { what: 'the message' });
    assert.equal(await shown('#person-modal.active'), false, 'no dialog to create it in');
    await pressKeys('Escape');
    assert.equal(existsSync(root), false, 'the root is not made again');

    renameSync(away, root);
    await click('#missing-retry-btn');
    await waitFor(async () => !(await shown('#missing-notice')), { what: 'the notice to go' });
    await waitFor(() => exists(card('Ann')), { what: 'the library again' });
    assert.equal(existsSync(join(root, 'Characters', 'Nia')), false);
  }, { home, env });
});
