// The GTK folder picker of the real window: titled, over the window, open in the library
// folder, answering keys typed the moment it shows, and quiet in the log.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';

import { makeTempDir, metaText, waitFor, waitOpen, withApp } from './webdriver.mjs';
import {
  clickAt, focus, pressKeys, screenPoint, typeText, visibleWindows, waitForWindow,
} from './x11.mjs';

const run = promisify(execFile);
const limits = { timeout: 120_000 };

function makeLibrary(root, character) {
  for (const category of ['Characters', 'Locations', 'Projects']) mkdirSync(join(root, category), { recursive: true });
  mkdirSync(join(root, 'Characters', character));
  writeFileSync(join(root, 'Characters', character, '_meta.json'), metaText(character, '', [], []));
}

const gridNames = (session) => session.execute(`
  return [...document.querySelectorAll('#cards-container .card[data-name]')].map((card) => card.dataset.name);`);

// What a window is kept in front of (WM_TRANSIENT_FOR), as a window id.
async function transientFor(id) {
  const { stdout } = await run('xprop', ['-id', id, 'WM_TRANSIENT_FOR'], { timeout: 10_000 });
  const found = /window id # (0x[0-9a-f]+)/.exec(stdout);
  return found ? String(Number(found[1])) : null;
}

test('the library folder picker opens titled over the window in the library folder; a typed path and Return choose', limits, async (t) => {
  const dir = makeTempDir('quorivane-picker-');
  t.after(() => run('rm', ['-rf', dir]));
  const home = join(dir, 'home');
  const first = join(dir, 'Erste Bibliothek é');
  const second = join(dir, 'Second Library');
  makeLibrary(first, 'Ann');
  makeLibrary(second, 'Bob');
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: first }));

  await withApp(t, async (app) => {
    const { session } = app;
    const main = await waitForWindow(app.pid, 'main');
    await waitFor(async () => (await gridNames(session)).includes('Ann'), { what: 'the first library' });
    const logBefore = app.log().length;
    const openPicker = async () => {
      await focus(main.id);
      await clickAt(await screenPoint(session, main.id, '#settings-btn'));
      await waitOpen(session, 'settings-modal');
      await clickAt(await screenPoint(session, main.id, '#change-folder-btn'));
      const picker = await waitForWindow(app.pid, 'GtkFileChooserDialog');
      // No window manager here gives it the keyboard, as one would on opening it.
      await focus(picker.id);
      return picker;
    };
    const chosenFolder = () => waitFor(async () => {
      const open = await session.execute(
        'return document.getElementById("settings-modal").classList.contains("active");');
      return open && session.execute('return document.getElementById("current-folder-path").textContent;');
    }, { timeout: 20_000, what: 'the settings dialog to come back with the folder' });

    // Titled by the page, kept in front of the window, and open in the library folder: Return
    // straight away chooses the folder it shows.
    let picker = await openPicker();
    assert.equal(picker.name, 'Choose the library folder');
    assert.equal(await transientFor(picker.id), main.id);
    await pressKeys('Return');
    assert.equal(await chosenFolder(), first);
    assert.equal(readFileSync(join(settings, 'config.json'), 'utf8'), JSON.stringify({ rootFolder: first }));
    await pressKeys('Escape');

    // A path typed into the location entry the moment the picker shows, and Return: chosen.
    // (Return once more if the entry's completion list took the first.)
    picker = await openPicker();
    await pressKeys('ctrl+l');
    await typeText(second);
    await pressKeys('Return');
    await waitFor(async () => {
      const open = await session.execute(
        'return document.getElementById("settings-modal").classList.contains("active");');
      if (open) return true;
      if ((await visibleWindows(app.pid)).some((w) => w.id === picker.id)) {
        await focus(picker.id);
        await pressKeys('Return');
      }
      return false;
    }, { timeout: 20_000, interval: 1_000, what: 'the typed folder to be chosen' });
    assert.equal(await chosenFolder(), second);
    assert.equal(readFileSync(join(settings, 'config.json'), 'utf8'), JSON.stringify({ rootFolder: second }));
    await pressKeys('Escape');
    await waitFor(async () => (await gridNames(session)).includes('Bob'), { what: 'the second library' });

    // Opening, using and closing the picker twice left nothing in the log.
    const logged = app.log().slice(logBefore);
    assert.doesNotMatch(logged, /WARNING|CRITICAL|Gtk-Message/, logged);
  }, { home });
});
