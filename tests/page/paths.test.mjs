// Every path the page builds comes from the item's folder on disk, not the name its record
// gives: a folder renamed in the file manager keeps its record, and two records may give the
// same name. Refresh looks the root folder up again, so paths follow the root the page shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, byArg, settle, callsOf, cardNames, browserForFile, assetUnder } from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/Bibliothek';
const asset = assetUnder(root);
// "Miku Hatsune"'s folder was renamed to "Hatsune Miku"; a second record of that name is in
// the folder "Miku Hatsune (Kopie)".
const miku = {
  name: 'Miku Hatsune', shortPrompt: 'türkis', heroImage: null, angles: [asset('Characters/Hatsune Miku/Angles/a.png')],
  shots: [], foundation: [], changed: 5, folder: 'Hatsune Miku',
};
const copy = { ...miku, shortPrompt: 'die Kopie', angles: [], folder: 'Miku Hatsune (Kopie)' };
const hafen = { name: 'Hafen', shortPrompt: '', heroImage: null, angles: [], shots: [], foundation: [], changed: 1, folder: 'Alter Hafen' };
const pilot = { name: 'Pilot', personen: ['Miku Hatsune'], orte: [], shots: [], videos: ['a.mp4'], changed: 2, folder: 'Pilot 2024' };
const library = () => ({ personen: [miku, copy], orte: [hafen], projekte: [pilot] });

async function open(t, answers = {}, options = {}) {
  const opened = await browser.open({
    bridge: {
      get_root_folder: ok(root), scan_structure: ok(library()), get_file_path: ok(`${root}/x.png`),
      update_prompt: ok(null), update_project: ok(null), copy_files_to_folder: ok(1),
      export_training_set: ok({ pictures: 1, folder: '/tmp/out/10_miku' }), ...answers,
    },
    ...options,
  });
  t.after(() => opened.close());
  return opened;
}

const card = (folder) => `#cards-container [data-folder="${folder}"]`;

async function openItem(page, tab, folder) {
  await page.click(`[data-tab="${tab}"]`);
  await page.click(card(folder));
}

// The arguments of the next call of `command` the page makes for `action`.
async function callFor(opened, command, action) {
  const before = (await opened.calls()).filter((call) => call.command === command).length;
  await action();
  return (await callsOf(opened, command, before + 1)).at(-1).args;
}

test('the item page\'s hand-offs and edits act on the item\'s folder, its name stays what is shown', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  // [tab, folder, what the user does, command, its arguments]
  const cases = [
    ['personen', 'Hatsune Miku', '#detail-view .button-row [data-folder="foundation"]', 'open_folder',
      { path: `${root}/Characters/Hatsune Miku/Foundation` }],
    ['personen', 'Miku Hatsune (Kopie)', '#detail-view [data-folder="angles"]', 'open_folder',
      { path: `${root}/Characters/Miku Hatsune (Kopie)/Angles` }],
    ['personen', 'Hatsune Miku', '#open-profile-btn', 'open_profile',
      { path: `${root}/Characters/Hatsune Miku/Foundation/_profile.txt`, name: 'Miku Hatsune' }],
    ['orte', 'Alter Hafen', '#detail-view [data-folder="shots"]', 'open_folder', { path: `${root}/Locations/Alter Hafen/Shots` }],
    ['projekte', 'Pilot 2024', '#open-project-folder-btn', 'open_folder', { path: `${root}/Projects/Pilot 2024` }],
    ['projekte', 'Pilot 2024', '#project-videos-list .video-item', 'open_file', { path: `${root}/Projects/Pilot 2024/Videos/a.mp4` }],
  ];
  for (const [tab, folder, action, command, args] of cases) {
    await openItem(page, tab, folder);
    assert.deepEqual(await callFor(opened, command, () => page.click(action)), args, `${folder}: ${action}`);
  }

  // The prompt is saved into the record in the item's folder, and only that item shows it.
  await openItem(page, 'personen', 'Miku Hatsune (Kopie)');
  assert.equal(await page.textContent('#detail-title'), 'Miku Hatsune');
  await page.click('#edit-prompt-btn');
  await page.keyboard.type(' neu');
  assert.deepEqual(await callFor(opened, 'update_prompt', () => page.click('#save-prompt-btn')),
                   { itemType: 'personen', itemName: 'Miku Hatsune (Kopie)', shortPrompt: 'die Kopie neu' });
  await page.waitForFunction(() => document.getElementById('detail-prompt').textContent === 'die Kopie neu');
  await page.click('#detail-view .back-btn');
  await page.click(card('Hatsune Miku'));
  assert.equal(await page.textContent('#detail-prompt'), 'türkis');

  // Pictures dropped go into the item's folder.
  const drop = () => page.evaluate(() => {
    const zone = document.getElementById('shots-gallery');
    zone.scrollIntoView({ block: 'center' });
    zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true }));
    const box = zone.getBoundingClientRect();
    window.dispatchEvent(new CustomEvent('quorivane-files-dropped', {
      detail: { files: [{ path: '/media/in/x.png', name: 'x.png', type: 'image/png' }], x: box.left + box.width / 2, y: box.top + box.height / 2 },
    }));
  });
  assert.deepEqual(await callFor(opened, 'copy_files_to_folder', drop),
                   { files: ['/media/in/x.png'], targetFolder: `${root}/Characters/Hatsune Miku/Shots`, report: true });

  // The export finds the item by its folder; the trigger word comes from its name.
  await page.click('#export-training-set-btn');
  assert.equal(await page.inputValue('#training-trigger'), 'miku_hatsune');
  await page.fill('#training-folder', '/tmp/out');
  const exported = await callFor(opened, 'export_training_set', () => page.click('#training-export-btn'));
  assert.deepEqual([exported.category, exported.name, exported.trigger], ['personen', 'Hatsune Miku', 'miku_hatsune']);
  await page.keyboard.press('Escape');

  // A project edited is found by its folder: while its title stays, the folder renamed by hand
  // keeps its name; a new title gives the folder the title.
  await openItem(page, 'projekte', 'Pilot 2024');
  await page.click('#edit-project-persons-btn');
  assert.deepEqual(await callFor(opened, 'update_project', () => page.click('#create-project-btn')),
                   { oldName: 'Pilot', name: 'Pilot', personen: ['Miku Hatsune'], orte: [], folder: 'Pilot 2024' });
  await settle(page);
  await page.click('#edit-project-persons-btn');
  await page.fill('#project-name', 'Pilot Zwei');
  assert.deepEqual(await callFor(opened, 'update_project', () => page.click('#create-project-btn')),
                   { oldName: 'Pilot', name: 'Pilot Zwei', personen: ['Miku Hatsune'], orte: [], folder: 'Pilot 2024' });
  await settle(page);
  assert.equal(await page.textContent('#project-detail-title'), 'Pilot Zwei');
  await page.click('#project-detail-view .back-btn');
  assert.deepEqual(await cardNames(page), ['Pilot Zwei', { add: 'New Project' }]);
  assert.equal(await page.getAttribute('#cards-container .card[data-name="Pilot Zwei"]', 'data-folder'), 'Pilot Zwei');
  assert.deepEqual(opened.alerts, []);
  assert.deepEqual(opened.errors, []);
});

test('where the folder is not named as the record, the item page says so quietly, in either language', async (t) => {
  // [language, tab, folder, note shown or null]
  const cases = [
    ['en', 'personen', 'Hatsune Miku', 'Folder: Hatsune Miku'],
    ['de', 'orte', 'Alter Hafen', 'Ordner: Alter Hafen'],
    ['en', 'projekte', 'Pilot 2024', 'Folder: Pilot 2024'],
  ];
  for (const [language, tab, folder, note] of cases) {
    const same = { ...hafen, name: 'Kai', folder: 'Kai' };
    const opened = await open(t, { scan_structure: ok({ ...library(), orte: [hafen, same] }) }, { language });
    const { page } = opened;
    await openItem(page, tab, folder);
    const noteOf = tab === 'projekte' ? '#project-detail-folder' : '#detail-folder';
    assert.equal(await page.locator(noteOf).isVisible(), true, folder);
    assert.equal(await page.textContent(noteOf), note);
    // An item whose folder has its name says nothing of it.
    await page.click('[data-tab="orte"]');
    await page.click(card('Kai'));
    assert.equal(await page.locator('#detail-folder').isVisible(), false);
    await opened.close();
  }
});

test('the live library reads, replaces and removes items by their folder', async (t) => {
  const renamed = { ...miku, shortPrompt: 'umbenannt' };
  const opened = await open(t, {
    // The older host's record has no folder: it is the folder asked for.
    scan_item: byArg('name', {
      'Hatsune Miku': ok(renamed), 'Miku Hatsune (Kopie)': ok(null), Neu: ok({ name: 'Neu', shortPrompt: '', heroImage: null, angles: [], shots: [] }),
    }),
  });
  const { page } = opened;
  await openItem(page, 'personen', 'Hatsune Miku');
  await opened.send('library-changed', {
    items: ['Hatsune Miku', 'Miku Hatsune (Kopie)', 'Neu'].map((name) => ({ category: 'personen', name })), whole: false,
  });
  await opened.answered();
  await settle(page);
  assert.deepEqual((await callsOf(opened, 'scan_item')).map((call) => call.args.name),
                   ['Hatsune Miku', 'Miku Hatsune (Kopie)', 'Neu']);
  // The item page shown follows its folder; the copy gone is removed without a whole rescan.
  assert.equal(await page.textContent('#detail-prompt'), 'umbenannt');
  assert.equal((await callsOf(opened, 'scan_structure')).length, 1);
  await page.click('#detail-view .back-btn');
  const folders = await page.$$eval('#cards-container [data-folder]', (cards) => cards.map((c) => c.dataset.folder));
  assert.deepEqual(folders, ['Hatsune Miku', 'Neu']);
});

test('Refresh looks the root folder up again: the paths after it are in the library shown', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  await openItem(page, 'personen', 'Hatsune Miku');
  const moved = '/media/platte/Bibliothek';
  await opened.answer('get_root_folder', ok(moved));
  await page.click('#refresh-btn');
  await callsOf(opened, 'scan_structure', 2);
  await settle(page);
  const order = (await opened.calls()).map((call) => call.command).filter((c) => c === 'get_root_folder' || c === 'scan_structure');
  assert.deepEqual(order, ['get_root_folder', 'scan_structure', 'get_root_folder', 'scan_structure']);
  // The page shown stays; what it opens is in the new root.
  assert.equal(await page.textContent('#detail-title'), 'Miku Hatsune');
  // [button, path]
  const cases = [
    ['#open-profile-btn', `${moved}/Characters/Hatsune Miku/Foundation/_profile.txt`],
    ['#detail-view [data-folder="angles"]', `${moved}/Characters/Hatsune Miku/Angles`],
    ['#open-root-folder-btn', moved],
    ['.tab-folder-btn[data-folder="locations"]', `${moved}/Locations`],
  ];
  for (const [button, path] of cases) {
    await page.click(button);
    await settle(page);
    const last = (await opened.calls()).filter((call) => call.command === 'open_folder' || call.command === 'open_profile').at(-1);
    assert.equal(last.args.path, path, button);
  }
});
