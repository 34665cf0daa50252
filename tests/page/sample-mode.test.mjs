// The sample library in place of a library that could not be read: the notice that says so
// and its Retry, and every action that would open or change something on disk, which sends
// nothing while the sample library shows and says so instead.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, fail, cardNames, settingsFolder, settle, visible, callsOf, browserForFile } from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/lib';
const library = {
  personen: [{ name: 'Lena', shortPrompt: 'Blaue Jacke', heroImage: null, angles: [], shots: [] }],
  orte: [],
  projekte: [],
};
const sample = ['Vicki', 'Arko', { add: 'New Character' }];
const lookupError = 'Resource temporarily unavailable (os error 11)';
const scanError = 'Permission denied (os error 13)';
const nothingOnDisk = 'This is sample data: nothing is opened or written on disk.';

// The notice: null while hidden, else its title, the host's text and the Retry caption.
const notice = (page) => page.evaluate(() => {
  const element = document.getElementById('sample-notice');
  if (!element.checkVisibility()) return null;
  return [element.querySelector('[data-i18n="sampleNotice"]').textContent,
          document.getElementById('sample-notice-error').textContent,
          document.getElementById('sample-retry-btn').textContent];
});

async function open(t, options) {
  const opened = await browser.open(options);
  t.after(() => opened.close());
  return opened;
}

async function retry(opened, answers) {
  for (const [command, answer] of Object.entries(answers)) await opened.answer(command, answer);
  const before = (await opened.calls()).length;
  await opened.page.click('#sample-retry-btn');
  await opened.page.waitForFunction((n) => window.__bridge.calls.length > n, before);
  await settle(opened.page);
}

test('a lookup that fails: the sample library under the notice; Retry brings the library', async (t) => {
  const opened = await open(t, { bridge: { get_root_folder: fail(lookupError), open_folder: ok(null) } });
  const { page } = opened;
  assert.deepEqual(await cardNames(page), sample);
  assert.deepEqual(await notice(page), ['Showing sample data: the library could not be read', lookupError, 'Retry']);

  // Still failing: the notice stays, with the newer text.
  await retry(opened, { get_root_folder: ok(root), scan_structure: fail(scanError) });
  assert.deepEqual(await cardNames(page), sample);
  assert.deepEqual((await notice(page))?.[1], scanError);
  assert.equal(await settingsFolder(page), '/dummy/path');

  // The cause gone: the library and its root, no notice, and the folders are the real ones.
  await retry(opened, { scan_structure: ok(library) });
  assert.deepEqual(await cardNames(page), ['Lena', { add: 'New Character' }]);
  assert.equal(await notice(page), null);
  assert.equal(await settingsFolder(page), root);
  await page.click('[data-folder="characters"]');
  assert.deepEqual((await callsOf(opened, 'open_folder'))[0].args, { path: `${root}/Characters` });
  assert.deepEqual((await opened.calls()).map((call) => call.command), [
    'get_root_folder', 'get_root_folder', 'check_root_folder', 'scan_structure', 'get_root_folder', 'check_root_folder',
    'scan_structure', 'check_root_folder', 'open_folder',
  ]);
  assert.deepEqual(opened.alerts, []);
  assert.deepEqual(opened.errors, []);
});

test('Refresh over the sample library looks the root up again, so no path is built on the sample', async (t) => {
  const opened = await open(t, {
    bridge: { get_root_folder: ok(root), scan_structure: fail(scanError), open_folder: ok(null) },
    language: 'de',
  });
  const { page } = opened;
  assert.deepEqual(await notice(page),
    ['Beispieldaten: Die Bibliothek konnte nicht gelesen werden', scanError, 'Erneut versuchen']);

  await opened.answer('scan_structure', ok(library));
  await page.click('#refresh-btn');
  await callsOf(opened, 'scan_structure', 2);
  await settle(page);
  assert.deepEqual(await cardNames(page), ['Lena', { add: 'Neue Person' }]);
  assert.equal(await notice(page), null);
  await page.click('#open-root-folder-btn');
  assert.deepEqual((await callsOf(opened, 'open_folder'))[0].args, { path: root });
});

test('a Retry that finds no saved root folder leads to the welcome screen', async (t) => {
  const opened = await open(t, {
    bridge: { get_root_folder: fail(lookupError), select_root_folder: ok(root), scan_structure: ok(library) },
  });
  const { page } = opened;
  await retry(opened, { get_root_folder: ok(null) });
  assert.equal(await visible(page, '#welcome-screen'), true);
  assert.equal(await visible(page, '#main-app'), false);
  await page.click('#select-folder-btn');
  await callsOf(opened, 'scan_structure');
  await settle(page);
  assert.deepEqual(await cardNames(page), ['Lena', { add: 'New Character' }]);
  assert.equal(await notice(page), null);
});

// Every action that would open or change something on disk, from where it is found.
const showItem = (tab, name) => async (page) => {
  await page.click(`[data-tab="${tab}"]`);
  await page.click(`#cards-container [data-name="${name}"]`);
};
const actions = [
  ['the root folder button', async (page) => page.click('#open-root-folder-btn')],
  ['a category folder button', async (page) => page.click('[data-folder="locations"]')],
  ['the settings dialog\'s folder button', async (page) => {
    await page.click('#settings-btn');
    await page.click('#open-root-folder-settings-btn');
  }],
  ...['foundation', 'angles', 'shots'].map((folder) => [`the ${folder} folder button`, async (page) => {
    await showItem('personen', 'Vicki')(page);
    await page.click(`#detail-view [data-folder="${folder}"]`);
  }]),
  ['the profile button', async (page) => {
    await showItem('orte', 'Raumschiff Kapella')(page);
    await page.click('#open-profile-btn');
  }],
  ...['#open-project-folder-btn', '#project-detail-view [data-folder="project-shots"]',
    '#project-detail-view [data-folder="project-videos"]', '#project-videos-list .video-item']
    .map((button) => [button, async (page) => {
      await showItem('projekte', 'Vickis Erwachen')(page);
      await page.click(button);
    }]),
  ['creating a character', async (page) => {
    await page.click('[data-tab="personen"]');
    await page.click('#cards-container [data-action="add"]');
    await page.fill('#person-name', 'Mira');
    await page.click('#create-person-btn');
  }],
  ['creating a location', async (page) => {
    await page.click('[data-tab="orte"]');
    await page.click('#cards-container [data-action="add"]');
    await page.fill('#location-name', 'Mole');
    await page.click('#create-location-btn');
  }],
  ['creating a project', async (page) => {
    await page.click('[data-tab="projekte"]');
    await page.click('#cards-container [data-action="add"]');
    await page.fill('#project-name', 'Zweiter Teil');
    await page.click('#create-project-btn');
  }],
  ['editing a project', async (page) => {
    await showItem('projekte', 'Vickis Erwachen')(page);
    await page.click('#edit-project-persons-btn');
    await page.check('#project-persons-checkboxes input[value="Arko"]');
    await page.click('#create-project-btn');
  }],
  ['saving a prompt', async (page) => {
    await showItem('personen', 'Arko')(page);
    await page.click('#edit-prompt-btn');
    await page.fill('#edit-prompt-text', 'Kurzes Haar');
    await page.click('#save-prompt-btn');
  }],
  ['dropping pictures', async (page, withBridge) => {
    await showItem('personen', 'Vicki')(page);
    // Once the zone lights up under a drag.
    await page.waitForFunction(() => {
      const zone = document.getElementById('angles-gallery');
      zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true }));
      return zone.classList.contains('drag-over');
    });
    await page.evaluate((fromWindow) => {
      const zone = document.getElementById('angles-gallery');
      zone.scrollIntoView({ block: 'center' });
      const box = zone.getBoundingClientRect();
      if (fromWindow) {
        window.dispatchEvent(new CustomEvent('quorivane-files-dropped', {
          detail: {
            files: [{ path: '/media/in/a.png', name: 'a.png', type: 'image/png' }],
            x: box.left + box.width / 2, y: box.top + box.height / 2,
          },
        }));
      } else {
        const data = new DataTransfer();
        data.items.add(new File(['x'], 'a.png', { type: 'image/png' }));
        zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
      }
    }, withBridge);
  }],
];

// With a bridge that would do everything asked of it, and without one.
for (const withBridge of [true, false]) {
  test(`over the sample library ${withBridge ? 'of a failed scan' : 'without the bridge'}, nothing reaches the disk and each action says so`, async (t) => {
    const everything = Object.fromEntries([
      'open_folder', 'open_profile', 'open_file', 'create_person', 'create_location', 'create_project',
      'update_project', 'update_prompt', 'copy_files_to_folder',
    ].map((command) => [command, ok(null)]));
    const opened = await open(t, withBridge
      ? { bridge: { get_root_folder: ok(root), scan_structure: fail(scanError), ...everything } }
      : {});
    const { page } = opened;
    const startCalls = withBridge ? (await opened.calls()).length : 0;
    for (const [action, run] of actions) {
      opened.alerts.length = 0;
      await run(page, withBridge);
      await settle(page);
      assert.deepEqual(opened.alerts, [nothingOnDisk], action);
      if (withBridge) assert.deepEqual((await opened.calls()).slice(startCalls), [], action);
      await page.keyboard.press('Escape');
    }
    // The page's own sample library took the new items and the change.
    await page.click('[data-tab="projekte"]');
    assert.deepEqual(await cardNames(page), ['Vickis Erwachen', 'Zweiter Teil', { add: 'New Project' }]);
    await page.click('#cards-container [data-name="Vickis Erwachen"]');
    assert.deepEqual(await page.locator('#project-persons-tags [data-name]').allTextContents(), ['Vicki', 'Arko']);
    await showItem('personen', 'Arko')(page);
    assert.match(await page.textContent('#detail-prompt'), /^Grosser Mann/);
    if (withBridge) {
      const sent = JSON.stringify(await opened.calls());
      assert.equal(sent.includes('/dummy/path'), false, sent);
    }
    assert.deepEqual(opened.errors, []);
  });
}
