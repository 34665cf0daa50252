// Start-up and the choice of the root folder, with a stand-in bridge: the host faults that a
// real disk cannot produce on demand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, fail, cardNames, settingsFolder, settle, visible, pageLogs, callsOf, browserForFile } from './harness.mjs';

const browser = browserForFile();

async function open(t, bridge) {
  const opened = await browser.open({ bridge });
  t.after(() => opened.close());
  return opened;
}

const character = (name, shortPrompt = '') =>
  ({ name, shortPrompt, heroImage: null, angles: [], shots: [] });
const library = { personen: [character('Lena', 'Blaue Jacke')], orte: [], projekte: [] };
const sample = ['Vicki', 'Arko', { add: 'New Character' }];
const scanError = 'Permission denied (os error 13)';
const sampleNotice = 'Showing sample data: the library could not be read';

// The notice over the main area: null while hidden, else its title and the host's text.
const notice = (page) => page.evaluate(() => {
  const element = document.getElementById('sample-notice');
  if (!element.checkVisibility()) return null;
  return [element.querySelector('[data-i18n="sampleNotice"]').textContent,
          document.getElementById('sample-notice-error').textContent];
});

const starts = [
  {
    name: 'get_root_folder fails: the sample library',
    bridge: { get_root_folder: fail('bridge not ready') },
    screen: 'main', grid: sample, folder: '/dummy/path', notice: 'bridge not ready',
  },
  { name: 'no saved root (empty text): the welcome screen', bridge: { get_root_folder: ok('') }, screen: 'welcome' },
  { name: 'no saved root (null): the welcome screen', bridge: { get_root_folder: ok(null) }, screen: 'welcome' },
  {
    name: 'a saved root whose scan fails: the sample library, not the saved root',
    bridge: { get_root_folder: ok('/home/u/lib'), scan_structure: fail(scanError) },
    screen: 'main', grid: sample, folder: '/dummy/path', notice: scanError,
  },
  {
    name: 'a saved root scanned: its library',
    bridge: { get_root_folder: ok('/home/u/lib'), scan_structure: ok(library) },
    screen: 'main', grid: ['Lena', { add: 'New Character' }], folder: '/home/u/lib',
  },
];

for (const start of starts) {
  test(`start: ${start.name}`, async (t) => {
    const opened = await open(t, start.bridge);
    const { page } = opened;
    assert.equal(await visible(page, '#welcome-screen'), start.screen === 'welcome');
    assert.equal(await visible(page, '#main-app'), start.screen === 'main');
    if (start.grid) assert.deepEqual(await cardNames(page), start.grid);
    if (start.folder) assert.equal(await settingsFolder(page), start.folder);
    // The failure is said where the user sees it, not in the console.
    assert.deepEqual(pageLogs(opened), []);
    if (start.screen === 'main') assert.deepEqual(await notice(page), start.notice ? [sampleNotice, start.notice] : null);
    assert.deepEqual(opened.alerts, []);
    assert.deepEqual(opened.errors, []);
  });
}

const choices = [
  {
    name: 'a folder chosen and scanned: its library',
    bridge: { select_root_folder: ok('/picked'), scan_structure: ok(library) },
    screen: 'main', grid: ['Lena', { add: 'New Character' }], folder: '/picked',
  },
  {
    name: 'a folder chosen whose scan fails: the sample library',
    bridge: { select_root_folder: ok('/picked'), scan_structure: fail(scanError) },
    screen: 'main', grid: sample, folder: '/dummy/path', notice: scanError,
  },
  { name: 'the folder dialog cancelled: still welcome', bridge: { select_root_folder: ok(null) }, screen: 'welcome' },
  {
    name: 'the folder dialog failing: still welcome, and says why',
    bridge: { select_root_folder: fail('no display') },
    screen: 'welcome', message: 'Error selecting folder: no display',
  },
  {
    name: 'the choice not kept (the settings file unwritable): still welcome, and says why',
    bridge: { select_root_folder: fail('Read-only file system (os error 30)') },
    screen: 'welcome', message: 'Error selecting folder: Read-only file system (os error 30)',
  },
];

for (const choice of choices) {
  test(`welcome screen: ${choice.name}`, async (t) => {
    const opened = await open(t, { get_root_folder: ok(''), ...choice.bridge });
    const { page } = opened;
    await page.click('#select-folder-btn');
    // The picker's title says what is chosen.
    assert.deepEqual((await callsOf(opened, 'select_root_folder'))[0].args, { title: 'Choose the library folder' });
    await settle(page);
    assert.equal(await visible(page, '#welcome-screen'), choice.screen === 'welcome');
    assert.equal(await visible(page, '#main-app'), choice.screen === 'main');
    if (choice.grid) assert.deepEqual(await cardNames(page), choice.grid);
    if (choice.folder) assert.equal(await settingsFolder(page), choice.folder);
    assert.deepEqual(pageLogs(opened), []);
    if (choice.screen === 'main') assert.deepEqual(await notice(page), choice.notice ? [sampleNotice, choice.notice] : null);
    assert.deepEqual(opened.alerts, choice.message ? [choice.message] : []);
    assert.deepEqual(opened.errors, []);
  });
}

test('a failed rescan puts the sample library in place of the shown one; settings lead to another root', async (t) => {
  const opened = await open(t, { get_root_folder: ok('/home/u/lib'), scan_structure: ok(library) });
  const { page } = opened;
  assert.deepEqual(await cardNames(page), ['Lena', { add: 'New Character' }]);

  await opened.answer('scan_structure', fail(scanError));
  await page.click('#refresh-btn');
  await callsOf(opened, 'scan_structure', 2);
  await settle(page);
  assert.deepEqual(await cardNames(page), sample);
  assert.equal(await settingsFolder(page), '/dummy/path');
  assert.deepEqual(await notice(page), [sampleNotice, scanError]);
  assert.deepEqual(pageLogs(opened), []);

  // Change Folder: the chosen root is scanned and the dialog comes back showing it.
  await opened.answer('select_root_folder', ok('/home/u/other'));
  await opened.answer('scan_structure', ok({ ...library, personen: [character('Ole')] }));
  await page.click('#settings-btn');
  await page.click('#change-folder-btn');
  await callsOf(opened, 'scan_structure', 3);
  await page.locator('#settings-modal.active').waitFor();
  assert.equal((await page.textContent('#current-folder-path')).trim(), '/home/u/other');
  await page.keyboard.press('Escape');
  assert.deepEqual(await cardNames(page), ['Ole', { add: 'New Character' }]);
  assert.equal(await notice(page), null);
  assert.deepEqual((await opened.calls()).map((call) => call.command),
    ['get_root_folder', 'check_root_folder', 'scan_structure', 'get_root_folder', 'check_root_folder', 'scan_structure',
      'select_root_folder', 'check_root_folder', 'scan_structure']);
  assert.deepEqual(opened.alerts, []);

  // A choice the host could not keep leaves the library shown and its root as they were.
  await opened.answer('select_root_folder', fail('Read-only file system (os error 30)'));
  await page.click('#settings-btn');
  await page.click('#change-folder-btn');
  await callsOf(opened, 'select_root_folder', 2);
  await page.locator('#settings-modal.active').waitFor();
  assert.deepEqual(opened.alerts, ['Error selecting folder: Read-only file system (os error 30)']);
  assert.equal((await page.textContent('#current-folder-path')).trim(), '/home/u/other');
  await page.keyboard.press('Escape');
  assert.deepEqual(await cardNames(page), ['Ole', { add: 'New Character' }]);
  assert.equal((await opened.calls()).filter((call) => call.command === 'scan_structure').length, 3);
});
