// The page on its own, without the window's bridge: it runs on its built-in sample library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cards, cardNames, settingsFolder, settle, visible, browserForFile } from './harness.mjs';

const browser = browserForFile();

async function open(t) {
  const opened = await browser.open();
  t.after(() => opened.close());
  return opened;
}

test('without the bridge the main screen shows the sample library under /dummy/path', async (t) => {
  const { page, errors } = await open(t);
  assert.equal(await visible(page, '#main-app'), true);
  assert.equal(await visible(page, '#welcome-screen'), false);

  const tabs = [
    ['personen', ['Vicki', 'Arko', { add: 'New Character' }]],
    ['orte', ['Raumschiff Kapella', { add: 'New Location' }]],
    ['projekte', ['Vickis Erwachen', { add: 'New Project' }]],
    ['personen', ['Vicki', 'Arko', { add: 'New Character' }]],
  ];
  for (const [tab, expected] of tabs) {
    await page.click(`[data-tab="${tab}"]`);
    assert.deepEqual(await cardNames(page), expected, tab);
  }
  assert.equal(await settingsFolder(page), '/dummy/path');
  // Nothing failed: no notice.
  assert.equal(await visible(page, '#sample-notice'), false);
  assert.deepEqual(errors, []);
});

test('the sample project page lists its characters, location and videos', async (t) => {
  const { page } = await open(t);
  await page.click('[data-tab="projekte"]');
  const [project] = await cards(page);
  assert.equal(project.picture, 'project glyph');
  assert.equal(project.excerpt, '');

  await page.click('#cards-container [data-name="Vickis Erwachen"]');
  assert.equal(await visible(page, '#project-detail-view'), true);
  assert.equal(await page.textContent('#project-detail-title'), 'Vickis Erwachen');
  assert.deepEqual(await page.locator('#project-persons-tags [data-name]').allTextContents(), ['Vicki']);
  assert.deepEqual(await page.locator('#project-locations-tags [data-name]').allTextContents(), ['Raumschiff Kapella']);
  const videos = await page.textContent('#project-videos-list');
  for (const file of ['intro.mp4', 'scene1.mov']) assert.match(videos, new RegExp(file.replace('.', '\\.')));
});

test('choosing a folder shows the demo message and reopens settings on the sample library', async (t) => {
  const { page, alerts } = await open(t);
  await page.click('#settings-btn');
  await page.click('#change-folder-btn');
  await page.locator('#settings-modal.active').waitFor();
  assert.equal(alerts.length > 0 && alerts[0].startsWith('Demo mode: '), true, `alerts: ${alerts}`);
  assert.equal((await page.textContent('#current-folder-path')).trim(), '/dummy/path');
  await page.keyboard.press('Escape');
  assert.deepEqual(await cardNames(page), ['Vicki', 'Arko', { add: 'New Character' }]);
});

test('host buttons open nothing without the bridge and say so, and refresh keeps the grid', async (t) => {
  const { page, alerts, errors } = await open(t);
  await page.click('#cards-container [data-name="Vicki"]');
  const buttons = [
    '#detail-view [data-folder="foundation"]',
    '#detail-view [data-folder="angles"]',
    '#detail-view [data-folder="shots"]',
    '#open-profile-btn',
    '#open-root-folder-btn',
    '[data-folder="locations"]',
  ];
  for (const selector of buttons) {
    await page.click(selector);
  }
  await settle(page);
  assert.deepEqual(alerts, buttons.map(() => 'This is sample data: nothing is opened or written on disk.'));
  alerts.length = 0;
  await page.click('#refresh-btn');
  await settle(page);
  assert.equal(await visible(page, '#detail-view'), true);
  assert.equal(await page.getAttribute('[data-tab="personen"]', 'class').then((c) => c.includes('active')), true);
  await page.click('#detail-view .back-btn');
  assert.deepEqual(await cardNames(page), ['Vicki', 'Arko', { add: 'New Character' }]);
  assert.deepEqual(alerts, []);
  assert.deepEqual(errors, []);
});
