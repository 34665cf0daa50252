// A saved library folder that is not there (moved away, a drive not mounted): the page says
// so with "Choose Folder" and "Retry", and sends nothing that writes or creates until the
// folder is back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, fail, settle, callsOf, visible, browserForFile } from './harness.mjs';

const browser = browserForFile();

const root = '/media/platte/Bibliothek';
const vera = { name: 'Vera', shortPrompt: 'rot', heroImage: null, angles: [], shots: [], folder: 'Vera' };
const library = { personen: [vera], orte: [], projekte: [{ name: 'Pilot', personen: [], orte: [], shots: [], videos: [], folder: 'Pilot' }] };
const empty = { personen: [], orte: [], projekte: [] };
const missing = ok({ rootFolder: root, exists: false });
const present = ok({ rootFolder: root, exists: true });

async function open(t, answers = {}, options = {}) {
  const opened = await browser.open({
    bridge: { get_root_folder: ok(root), scan_structure: ok(library), check_root_folder: present, ...answers },
    ...options,
  });
  t.after(() => opened.close());
  return opened;
}

// The commands that write or create, as the page would send them.
const writing = ['create_person', 'create_location', 'create_project', 'update_prompt', 'update_project',
  'copy_files_to_folder', 'open_folder', 'open_profile', 'export_training_set'];
const writesSent = async (opened) => (await opened.calls()).filter((call) => writing.includes(call.command));

const notice = async (page) => ({
  shown: await visible(page, '#missing-notice'),
  text: (await page.textContent('#missing-notice .sample-notice-text')).replace(/\s+/g, ' ').trim(),
  buttons: await page.locator('#missing-notice button').allTextContents(),
});

test('a missing library folder is said, in either language, and Retry finds it back', async (t) => {
  for (const [language, text, buttons] of [
    ['en', `The library folder is missing: ${root}`, ['Choose Folder', 'Retry']],
    ['de', `Der Bibliotheksordner fehlt: ${root}`, ['Ordner waehlen', 'Erneut versuchen']],
  ]) {
    const opened = await open(t, { scan_structure: ok(empty), check_root_folder: missing }, { language });
    const { page } = opened;
    assert.deepEqual(await notice(page), { shown: true, text, buttons }, language);
    // The sample library's notice is another thing: it stays hidden.
    assert.equal(await visible(page, '#sample-notice'), false);

    // Back: Retry looks the root up, checks it and reads the library.
    await opened.answer('check_root_folder', present);
    await opened.answer('scan_structure', ok(library));
    await page.click('#missing-retry-btn');
    await page.locator('#missing-notice').waitFor({ state: 'hidden' });
    await page.locator('#cards-container [data-folder="Vera"]').waitFor();
    const commands = (await opened.calls()).map((call) => call.command);
    assert.deepEqual(commands.slice(commands.lastIndexOf('get_root_folder')),
                     ['get_root_folder', 'check_root_folder', 'scan_structure']);
    assert.deepEqual(opened.alerts, []);
    await opened.close();
  }
});

test('while the folder is missing nothing that writes or creates is sent; the user is told why', async (t) => {
  const opened = await open(t, {
    update_prompt: ok(null), open_folder: ok(null), copy_files_to_folder: ok(1), create_person: ok(null),
  });
  const { page } = opened;
  // The library shows; then its folder goes away under the running app.
  await page.click('#cards-container [data-folder="Vera"]');
  await opened.answer('check_root_folder', missing);
  const told = `The library folder is missing: ${root}`;
  // [what the user does, on the item page]
  const actions = [
    ['Foundation Folder', () => page.click('#detail-view .button-row [data-folder="foundation"]')],
    ['Open Profile', () => page.click('#open-profile-btn')],
    ['pictures dropped', () => page.evaluate(() => {
      const zone = document.getElementById('angles-gallery');
      zone.scrollIntoView({ block: 'center' });
      zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true }));
      const box = zone.getBoundingClientRect();
      window.dispatchEvent(new CustomEvent('quorivane-files-dropped', {
        detail: { files: [{ path: '/in/x.png', name: 'x.png', type: 'image/png' }], x: box.left + 5, y: box.top + 5 },
      }));
    })],
    ['a card\'s Open Folder', async () => {
      await page.click('#detail-view .back-btn');
      await page.click('#cards-container [data-folder="Vera"]', { button: 'right' });
      await page.waitForFunction(() => !document.getElementById('context-menu').classList.contains('hidden'));
      await page.click('#context-menu .context-menu-item:nth-child(2)');
      await page.click('#cards-container [data-folder="Vera"]');
    }],
    ['the prompt saved', async () => {
      await page.click('#edit-prompt-btn');
      await page.keyboard.type(' neu');
      await page.click('#save-prompt-btn');
    }],
  ];
  for (const [what, act] of actions) {
    const checks = (await callsOf(opened, 'check_root_folder')).length;
    await act();
    await callsOf(opened, 'check_root_folder', checks + 1);
    await settle(page);
    assert.deepEqual(opened.alerts, [told], what);
    opened.alerts.length = 0;
  }
  assert.equal(await visible(page, '#missing-notice'), true);
  // The prompt dialog stays open with its text, for a save once the folder is back.
  assert.equal(await page.inputValue('#edit-prompt-text'), 'rot neu');
  await page.keyboard.press('Escape');
  // Known missing, New Character and the export do not even open.
  await page.click('#detail-view .back-btn');
  await page.click('#cards-container [data-action="add"]');
  assert.equal(await visible(page, '#person-modal.active'), false);
  await page.click('#cards-container [data-folder="Vera"]');
  await page.click('#export-training-set-btn');
  assert.equal(await visible(page, '#training-set-modal.active'), false);
  assert.deepEqual(opened.alerts, [told, told]);
  assert.deepEqual(await writesSent(opened), []);

  // Back (a drive mounted again): the next write looks and goes through.
  await opened.answer('check_root_folder', present);
  await page.click('#detail-view .button-row [data-folder="foundation"]');
  assert.deepEqual((await callsOf(opened, 'open_folder'))[0].args, { path: `${root}/Characters/Vera/Foundation` });
  assert.equal(await visible(page, '#missing-notice'), false);
});

test('Choose Folder takes another library; a host that cannot check counts the folder as there', async (t) => {
  const other = '/home/u/Neu';
  const opened = await open(t, { scan_structure: ok(empty), check_root_folder: missing, select_root_folder: ok(other) });
  const { page } = opened;
  await opened.answer('check_root_folder', ok({ rootFolder: other, exists: true }));
  await opened.answer('scan_structure', ok(library));
  await page.click('#missing-choose-btn');
  await callsOf(opened, 'select_root_folder');
  await page.locator('#missing-notice').waitFor({ state: 'hidden' });
  await page.locator('#cards-container [data-folder="Vera"]').waitFor();

  // [check's answer]: an older host without the command, a failed check, an answer without
  // a root: the folder counts as there, and the write is sent.
  for (const answer of [fail('Unknown command "check_root_folder"'), ok(null), ok({ rootFolder: null, exists: false })]) {
    await opened.answer('check_root_folder', answer);
    await page.click('#refresh-btn');
    await opened.answered();
    await settle(page);
    assert.equal(await visible(page, '#missing-notice'), false, JSON.stringify(answer));
  }
  await page.click('#cards-container [data-action="add"]');
  await page.keyboard.type('Nia');
  await opened.answer('create_person', ok(null));
  await page.click('#create-person-btn');
  assert.deepEqual((await callsOf(opened, 'create_person'))[0].args, { name: 'Nia', shortPrompt: '' });
  assert.deepEqual(opened.alerts, []);
});
