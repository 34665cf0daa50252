// The dialogs, the prompt's copy button, the settings dialog and the lightbox in the real
// window on a real library, with the records on disk checked byte for byte.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
  existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync,
} from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';
import { test } from 'node:test';

import {
  assetUrl, catchMessages, makeTempDir, metaText, takeMessages, waitFor, waitForHeroPicture, withApp,
} from './webdriver.mjs';
import {
  clickAt, focus, pressKeys, screenPoint, typeText, visibleWindows, waitForWindow,
} from './x11.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const built = (variable, name) => resolve(process.env[variable] ?? join(here, '..', '..', 'build', name));
const makeLibraryBinary = built('QUORIVANE_MAKE_LIBRARY', 'quorivane-make-library');
const fakeFileManagerBinary = built('QUORIVANE_FAKE_FILE_MANAGER', join('tests', 'e2e', 'fake-file-manager'));
const limits = { timeout: 240_000 };

const readMeta = (folder) => readFileSync(join(folder, '_meta.json'), 'utf8');
const entries = (folder) => readdirSync(folder).sort();

function makeLibrary(root) {
  const made = spawnSync(makeLibraryBinary, [root, '--characters', '3', '--locations', '2', '--projects', '1'],
                         { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
}

// HOME with a sample library as the saved root.
function setUp(t) {
  const dir = makeTempDir('quorivane-dialogs-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  makeLibrary(root);
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  return { dir, home, root };
}


// Keys go to the page's own keyboard handler (there is no window manager to give the window
// the keyboard focus).
const pressKey = (session, key) => session.execute(
  'document.dispatchEvent(new KeyboardEvent("keydown", { key: arguments[0], bubbles: true }));', [key]);
const pressEscape = (session) => pressKey(session, 'Escape');

const isActive = (session, id) => session.execute(
  'return document.getElementById(arguments[0]).classList.contains("active");', [id]);
// Dialogs and the lightbox fade and move in; WebDriver does not click what is still moving.
const waitOpen = (session, id, timeout) => waitFor(() => session.execute(`
  const element = document.getElementById(arguments[0]);
  return element.classList.contains('active') && element.getAnimations({ subtree: true }).length === 0;`, [id]),
  { what: `${id} to open`, ...(timeout ? { timeout } : {}) });
const waitClosed = (session, id) => waitFor(async () => !(await isActive(session, id)),
                                            { what: `${id} to close` });
const text = (session, id) => session.execute('return document.getElementById(arguments[0]).textContent;', [id]);
const gridNames = (session) => session.execute(`
  return [...document.querySelectorAll('#cards-container .card[data-name]')].map((card) => card.getAttribute('data-name'));`);
const card = (name) => `#cards-container .card[data-name=${JSON.stringify(name)}]`;

// Fills the new-item dialog of the current tab and presses Create; answers when the page has
// either closed the dialog or said something.
async function create(session, prefix, name, prompt) {
  await session.click('#cards-container [data-action="add"]');
  try {
    await waitOpen(session, `${prefix}-modal`, 3000);
  } catch {
    // Twice, on a loaded machine, this click opened nothing (the dialogs' own test of a click
    // and typing right after it is the one for that road); what the page showed then is kept
    // in the log, and the click is made once more, so that the records are still tested.
    console.log('the new-item card\'s click opened nothing:', await session.execute(`
      const modal = document.getElementById(arguments[0]);
      return { classes: modal.className, animations: modal.getAnimations({ subtree: true }).length,
               focused: document.activeElement?.outerHTML.slice(0, 120),
               messages: document.getElementById('message-modal').className };`, [`${prefix}-modal`]));
    if (!(await isActive(session, `${prefix}-modal`))) await session.click('#cards-container [data-action="add"]');
    await waitOpen(session, `${prefix}-modal`);
  }
  await session.fill(`#${prefix}-name`, name);
  if (prompt !== undefined) await session.fill(`#${prefix}-prompt`, prompt);
  await session.click(`#create-${prefix}-btn`);
  return waitFor(async () => {
    const messages = await session.execute('return window.messages;');
    if (messages.length > 0) return takeMessages(session);
    return (await isActive(session, `${prefix}-modal`)) ? false : [];
  }, { what: 'the dialog to close or speak' });
}

// A grey PNG picture of width × height pixels.
function png(width, height) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const framing = Buffer.alloc(8);
    framing.writeUInt32BE(data.length, 0);
    framing.writeUInt32BE(crc32(body), 4);
    return Buffer.concat([framing.subarray(0, 4), body, framing.subarray(4)]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per sample, grey (colour type 0)
  const rows = Buffer.alloc((width + 1) * height, 0x80);
  for (let row = 0; row < height; ++row) rows[row * (width + 1)] = 0;  // no filter
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

const clipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
function setClipboard(value) {
  // xclip stays to serve the selection; it goes when something else takes it.
  const child = spawn('xclip', ['-i', '-selection', 'clipboard'], { stdio: ['pipe', 'ignore', 'ignore'], detached: true });
  child.stdin.end(value);
  child.unref();
}

test('the new-item dialogs write the records, refuse what the host would, and show its refusals', limits, async (t) => {
  const { home, root } = setUp(t);
  await withApp(t, async ({ session }) => {
    await catchMessages(session);
    const characters = join(root, 'Characters');
    const existing = await gridNames(session);

    // White space at the ends goes; the prompt keeps its line break.
    assert.deepEqual(await create(session, 'person', '  Mira ', ' Rote Jacke\nzweite Zeile '), []);
    assert.equal(readMeta(join(characters, 'Mira')), metaText('Mira', 'Rote Jacke\nzweite Zeile', [], []));
    assert.deepEqual(entries(join(characters, 'Mira')), ['Angles', 'Foundation', 'Shots', '_meta.json']);
    // Folder order is the disk's: the new card stands where the disk lists its folder, which
    // the library's live update may show before or after this look.
    assert.deepEqual((await gridNames(session)).sort(), [...existing, 'Mira'].sort());

    const unusable = 'This name cannot be used as a folder name (no "/", not "." or "..", not starting with "." or "_")';
    const refused = [
      ['', 'Please enter a name'],
      ['   ', 'Please enter a name'],
      ['Mira', 'A character with this name already exists'],
      ['..', unusable],
      ['a/b', unusable],
      ['_Entwurf', unusable],
    ];
    const before = entries(characters);
    for (const [name, message] of refused) {
      assert.deepEqual(await create(session, 'person', name), [message], JSON.stringify(name));
      assert.equal(await isActive(session, 'person-modal'), true);
      await pressEscape(session);
      await waitClosed(session, 'person-modal');
    }
    assert.deepEqual(entries(characters), before);
    assert.equal(existsSync(join(root, 'b')), false);

    // Another case is another name.
    assert.deepEqual(await create(session, 'person', 'mira', ''), []);
    assert.equal(readMeta(join(characters, 'mira')), metaText('mira', '', [], []));

    await session.click('.tab[data-tab="orte"]');
    assert.deepEqual(await create(session, 'location', 'Leuchtturm', 'Nebel'), []);
    assert.equal(readMeta(join(root, 'Locations', 'Leuchtturm')), metaText('Leuchtturm', 'Nebel', [], []));

    // A project with ticked boxes, in the order of the boxes.
    await session.click('.tab[data-tab="projekte"]');
    await session.click('#cards-container [data-action="add"]');
    await waitOpen(session, 'project-modal');
    await session.fill('#project-name', 'Nachtschicht');
    for (const value of ['mira', 'Mira', 'Leuchtturm']) {
      await session.click(`#project-modal input[value=${JSON.stringify(value)}]`);
    }
    // The boxes come in the library's order, which the live library may have read afresh
    // from disk since the two characters were made.
    const boxes = await session.execute(`
      return [...document.querySelectorAll('#project-persons-checkboxes input')].map((box) => box.value);`);
    const ticked = boxes.filter((name) => name === 'mira' || name === 'Mira');
    await session.click('#create-project-btn');
    await waitClosed(session, 'project-modal');
    const project = join(root, 'Projects', 'Nachtschicht');
    assert.equal(readMeta(project), metaText('Nachtschicht', '', ticked, ['Leuchtturm']));
    assert.deepEqual(entries(project), ['Shots', 'Videos', '_meta.json']);
    assert.ok((await gridNames(session)).includes('Nachtschicht'));

    // A file where the locations folder should be: the host refuses, the page says so.
    await session.click('.tab[data-tab="orte"]');
    const locations = join(root, 'Locations');
    renameSync(locations, join(home, 'Orte weg'));
    writeFileSync(locations, 'not a folder');
    // The live library follows the disk: no locations are left to show.
    await waitFor(async () => (await gridNames(session)).length === 0 || undefined,
                  { what: 'the locations to leave the grid' });
    const shownBefore = await gridNames(session);
    const [message] = await create(session, 'location', 'Mole');
    assert.match(message, /^Error saving: ./);
    assert.equal(await isActive(session, 'location-modal'), true);
    assert.deepEqual(await gridNames(session), shownBefore);
    assert.equal(readFileSync(locations, 'utf8'), 'not a folder');
  }, { home });
});

// As a person does it: a click that opens a dialog, and the typing right after it, with real
// key events on the window, while the dialog is still fading in.
test('each dialog takes the typing right after the click that opens it; Create or Save writes it', limits, async (t) => {
  const { home, root } = setUp(t);
  await withApp(t, async (app) => {
    const { session } = app;
    await catchMessages(session);
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    // There is no window manager to give the window the keyboard.
    await focus(windowId);
    const click = async (selector) => clickAt(await screenPoint(session, windowId, selector));
    const value = (id) => session.execute('return document.getElementById(arguments[0]).value;', [id]);
    // The window takes the keys one after another after xdotool has sent them: the value once
    // it is `expected`, or as it stands when that does not come.
    const typed = (id, expected) => waitFor(async () => (await value(id)) === expected, { what: `${id} to read ${expected}` })
      .then(() => expected, () => value(id));
    const add = '#cards-container [data-action="add"]';

    const characters = await gridNames(session);
    const [character] = characters;
    const characterMeta = JSON.parse(readMeta(join(root, 'Characters', character)));
    const prompt = `${characterMeta.shortPrompt} mit Hut`.trim();
    await session.click('.tab[data-tab="orte"]');
    const locations = await gridNames(session);
    await session.click('.tab[data-tab="projekte"]');
    const [project] = await gridNames(session);
    const projectMeta = JSON.parse(readMeta(join(root, 'Projects', project)));
    // A saved project lists its links in the order of the boxes, which is the library's.
    const linked = (names, all) => all.filter((name) => names.includes(name));

    // Escape in the field closes the dialog and writes nothing.
    await session.click('.tab[data-tab="personen"]');
    await click(add);
    await waitFor(() => isActive(session, 'person-modal'), { what: 'the new-character dialog' });
    await typeText('Entwurf');
    assert.equal(await typed('person-name', 'Entwurf'), 'Entwurf');
    await pressKeys('Escape');
    await waitClosed(session, 'person-modal');
    assert.equal(existsSync(join(root, 'Characters', 'Entwurf')), false);

    // [tab, item page, opener, dialog, keys (text typed, or a key name after "key:"), fields
    //  afterwards, Create or Save, the record written]
    const roads = [
      ['personen', null, add, 'person-modal', ['Ronja Sturm', 'key:Tab', 'kurze Haare'],
        { 'person-name': 'Ronja Sturm', 'person-prompt': 'kurze Haare' }, '#create-person-btn',
        ['Characters/Ronja Sturm', 'Ronja Sturm', 'kurze Haare', [], []]],
      ['orte', null, add, 'location-modal', ['Alte Mole'],
        { 'location-name': 'Alte Mole', 'location-prompt': '' }, '#create-location-btn',
        ['Locations/Alte Mole', 'Alte Mole', '', [], []]],
      // Tab leads on to the first character's box, and Space ticks it.
      ['projekte', null, add, 'project-modal', ['Nachtzug', 'key:Tab', 'key:space'],
        { 'project-name': 'Nachtzug' }, '#create-project-btn',
        ['Projects/Nachtzug', 'Nachtzug', '', [character], []]],
      // A text already there takes the typing at its end.
      ['personen', character, '#edit-prompt-btn', 'edit-prompt-modal', [' mit Hut'],
        { 'edit-prompt-text': `${characterMeta.shortPrompt} mit Hut` }, '#save-prompt-btn',
        [`Characters/${character}`, character, prompt, characterMeta.personen, characterMeta.orte]],
      ['projekte', project, '#edit-project-persons-btn', 'project-modal', [' Zwei'],
        { 'project-name': `${project} Zwei` }, '#create-project-btn',
        [`Projects/${project} Zwei`, `${project} Zwei`, projectMeta.shortPrompt ?? '',
          linked(projectMeta.personen, characters), linked(projectMeta.orte, locations)]],
    ];
    for (const [tab, item, opener, dialog, keys, fields, button, [folder, ...record]] of roads) {
      await session.click(`.tab[data-tab="${tab}"]`);
      if (item) {
        await session.click(card(item));
        await waitForHeroPicture(session);
      }
      await click(opener);
      await waitFor(() => isActive(session, dialog), { what: `${dialog} to open` });
      for (const key of keys) {
        if (key.startsWith('key:')) await pressKeys(key.slice(4));
        else await typeText(key);
      }
      for (const [id, expected] of Object.entries(fields)) {
        assert.equal(await typed(id, expected), expected, `${dialog} from ${opener}: ${id}`);
      }
      await waitOpen(session, dialog);
      await click(button);
      await waitClosed(session, dialog);
      assert.equal(readMeta(join(root, folder)), metaText(...record), folder);
    }
    assert.deepEqual(await takeMessages(session), []);
  }, { home });
});

test('prompts are edited and copied; a project is renamed and relinked', limits, async (t) => {
  const { home, root } = setUp(t);
  await withApp(t, async ({ session }) => {
    await catchMessages(session);
    const [first, second] = await gridNames(session);
    const folder = join(root, 'Characters', first);
    const meta = JSON.parse(readMeta(folder));

    await session.click(card(first));
    await session.click('#edit-prompt-btn');
    await waitOpen(session, 'edit-prompt-modal');
    await session.fill('#edit-prompt-text', '  Grüne Augen\nlanger Mantel  ');
    await session.click('#save-prompt-btn');
    await waitClosed(session, 'edit-prompt-modal');
    assert.equal(readMeta(folder), metaText(first, 'Grüne Augen\nlanger Mantel', meta.personen, meta.orte));
    assert.equal(await text(session, 'detail-prompt'), 'Grüne Augen\nlanger Mantel');

    // Copy puts it on the system clipboard; the caption comes back after 2 s.
    await session.click('#copy-prompt-btn');
    assert.equal(await waitFor(() => clipboard() === 'Grüne Augen\nlanger Mantel' || undefined,
                               { what: 'the prompt on the clipboard' }), true);
    assert.equal(await text(session, 'copy-prompt-btn'), 'Copied!');
    await waitFor(async () => (await text(session, 'copy-prompt-btn')) === 'Copy',
                 { timeout: 5_000, what: 'the caption to return' });

    // A prompt of spaces is saved empty; Copy then leaves the clipboard alone.
    await session.click('#edit-prompt-btn');
    await waitOpen(session, 'edit-prompt-modal');
    await session.fill('#edit-prompt-text', '    ');
    await session.click('#save-prompt-btn');
    await waitClosed(session, 'edit-prompt-modal');
    assert.equal(JSON.parse(readMeta(folder)).shortPrompt, '');
    assert.equal(await text(session, 'detail-prompt'), 'No short prompt available');
    setClipboard('vorher');
    await waitFor(() => clipboard() === 'vorher' || undefined, { what: 'the clipboard to be set' });
    await session.click('#copy-prompt-btn');
    await sleep(500);
    assert.equal(clipboard(), 'vorher');
    assert.equal(await text(session, 'copy-prompt-btn'), 'Copy');

    // The project: renamed with another cast; folder, pictures and record follow.
    await session.click('.tab[data-tab="projekte"]');
    const [oldName] = await gridNames(session);
    const oldFolder = join(root, 'Projects', oldName);
    const shots = entries(join(oldFolder, 'Shots'));
    const linked = JSON.parse(readMeta(oldFolder));
    await session.click(card(oldName));
    await session.click('#edit-project-persons-btn');
    await waitOpen(session, 'project-modal');
    await session.fill('#project-name', 'Neuer Titel');
    const ticked = await session.execute(`
      return [...document.querySelectorAll('#project-persons-checkboxes input')].map((box) => [box.value, box.checked]);`);
    // Flip the first two characters' boxes.
    for (const [name] of ticked.slice(0, 2)) {
      await session.click(`#project-persons-checkboxes input[value=${JSON.stringify(name)}]`);
    }
    const personen = ticked.filter(([name, on], index) => (index < 2 ? !on : on)).map(([name]) => name);
    assert.notDeepEqual(personen, linked.personen);
    await session.click('#create-project-btn');
    await waitClosed(session, 'project-modal');
    const newFolder = join(root, 'Projects', 'Neuer Titel');
    assert.equal(existsSync(oldFolder), false);
    assert.deepEqual(entries(join(newFolder, 'Shots')), shots);
    assert.equal(readMeta(newFolder), metaText('Neuer Titel', linked.shortPrompt ?? '', personen, linked.orte));
    assert.equal(await text(session, 'project-detail-title'), 'Neuer Titel');
    assert.deepEqual(await session.execute(
      `return [...document.querySelectorAll('#project-persons-tags .tag')].map((tag) => tag.textContent);`), personen);

    // Back: the live library has followed the rename on disk, so the grid shows the new card.
    await session.click('#project-detail-view .back-btn');
    await waitFor(async () => {
      const names = await gridNames(session);
      return (names.includes('Neuer Titel') && !names.includes(oldName)) || undefined;
    }, { what: 'the renamed project in the grid' });
    assert.deepEqual(await takeMessages(session), []);
    assert.ok(second);
  }, { home });
});

test('settings switch the language at once and change the root folder through the GTK picker', limits, async (t) => {
  const { dir, home } = setUp(t);
  const other = join(dir, 'Zweite Bibliothek');
  makeLibrary(other);
  writeFileSync(join(other, 'Characters', 'Anna', '_meta.json'), metaText('Zweite Anna', '', [], []));
  await withApp(t, async (app) => {
    const { session } = app;
    await session.click('#settings-btn');
    await waitOpen(session, 'settings-modal');
    await session.execute(`
      const select = document.getElementById('settings-language-select');
      select.value = 'de';
      select.dispatchEvent(new Event('change'));`);
    assert.equal(await text(session, 'change-folder-btn'), 'Ordner wechseln');
    assert.equal(await isActive(session, 'settings-modal'), true);

    await session.click('#change-folder-btn');
    const picker = await waitForWindow(app.pid, 'GtkFileChooserDialog');
    assert.equal(await isActive(session, 'settings-modal'), false);
    // The folder typed into the location entry; Return again if the entry's completion list
    // took the first one.
    await focus(picker.id);
    await pressKeys('ctrl+l', 'ctrl+a');
    await typeText(other);
    await pressKeys('Return');
    await waitFor(async () => {
      if (await isActive(session, 'settings-modal')) return true;
      if ((await visibleWindows(app.pid)).some((w) => w.id === picker.id)) {
        await focus(picker.id);
        await pressKeys('Return');
      }
      return false;
    }, { timeout: 20_000, interval: 1_000, what: 'the settings dialog to come back' });
    assert.equal(await text(session, 'current-folder-path'), other);
    assert.equal(readFileSync(app.configFile, 'utf8'), JSON.stringify({ rootFolder: other }));
    assert.ok((await gridNames(session)).includes('Zweite Anna'));
  }, { home });
});

test('the lightbox steps within its gallery without wrapping, closes on Escape, and reveals the file', limits, async (t) => {
  const { dir, home, root } = setUp(t);
  const record = join(dir, 'file-manager.txt');
  const fileManager = spawn(fakeFileManagerBinary, [record], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => fileManager.kill());
  await new Promise((ready, failed) => {
    fileManager.stdout.once('data', ready);
    fileManager.once('exit', (code) => failed(new Error(`fake-file-manager ended with ${code}`)));
  });

  await withApp(t, async ({ session }) => {
    const [name] = await gridNames(session);
    const angles = join(root, 'Characters', name, 'Angles');
    const pictures = entries(angles).map((file) => join(angles, file));
    assert.equal(pictures.length, 3);
    await session.click(card(name));
    await session.click('#angles-gallery .gallery-item[data-index="1"]');
    await waitOpen(session, 'lightbox');

    const shown = () => session.execute('return document.getElementById("lightbox-image").getAttribute("src");');
    const steps = [
      ['Right', 2], ['Right', 2], ['Left', 1], ['Left', 0], ['Left', 0],
    ];
    assert.equal(await shown(), assetUrl(pictures[1]));
    for (const [key, index] of steps) {
      await pressKey(session, `Arrow${key}`);
      assert.equal(await shown(), assetUrl(pictures[index]), `${key} → ${index}`);
    }
    await session.click('#lightbox-next');
    assert.equal(await shown(), assetUrl(pictures[1]));

    // Reveal: the file manager is asked to show the very file; the lightbox stays.
    await session.click('#lightbox-reveal');
    const asked = await waitFor(() => existsSync(record) && readFileSync(record, 'utf8') || undefined,
                                { what: 'the file manager to be asked' });
    assert.equal(asked, `ShowItems ${pathToFileURL(pictures[1]).href}\n`);
    assert.equal(await isActive(session, 'lightbox'), true);

    // A click on the picture keeps it open; Escape closes it and empties it.
    await session.click('#lightbox-image');
    assert.equal(await isActive(session, 'lightbox'), true);
    await pressEscape(session);
    await waitClosed(session, 'lightbox');
    assert.equal(await session.execute('return document.querySelectorAll(".modal-overlay.active").length;'), 0);

    // A picture taller than the window: the reveal button stays below it.
    const tall = join(root, 'Characters', name, 'Shots', 'tall.png');
    writeFileSync(tall, png(60, 3000));
    await session.click('#refresh-btn');
    await session.click('#detail-view .back-btn');
    await session.click(card(name));
    await session.click(`#shots-gallery img[data-original="${assetUrl(tall)}"]`);
    await waitOpen(session, 'lightbox');
    const boxes = await waitFor(() => session.execute(`
      const image = document.getElementById('lightbox-image');
      if (!image.complete || image.naturalHeight === 0) return null;
      const box = (element) => {
        const { top, bottom, left, right } = element.getBoundingClientRect();
        return { top, bottom, left, right };
      };
      return { image: box(image), button: box(document.getElementById('lightbox-reveal')), height: innerHeight };`),
    { what: 'the tall picture in the lightbox' });
    const { image, button } = boxes;
    assert.ok(image.bottom - image.top > boxes.height / 2, JSON.stringify(boxes));
    assert.ok(image.top >= 0 && button.bottom <= boxes.height, JSON.stringify(boxes));
    assert.ok(image.bottom <= button.top, `the picture ends above the button: ${JSON.stringify(boxes)}`);
  }, { home });
});
