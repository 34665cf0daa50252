// Each tab's order: "Folder order" (as the host lists the folders, the default), "Name"
// (natural and by the language's rules) or "Recently changed" (newest first), chosen beside
// the tabs and kept for each tab across a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, cardNames, browserForFile } from './harness.mjs';

const browser = browserForFile();

const item = (name, changed, folder = name) =>
  ({ name, shortPrompt: '', heroImage: null, angles: [], shots: [], foundation: [], changed, folder });
// In folder order, as the host lists them.
const personen = [
  item('Item 10', 300), item('zoë', 100), item('Item 2', 500), item('Zoe', 50), item('Äsa', 400),
  item('anna', 200), item('Zoey', 0), item('Item 2', 600, 'Item 2 (Kopie)'),
];
const orte = [item('Hafen', 2), item('Berg', 1), item('Alm', 3)];

async function open(t, answers = {}) {
  const opened = await browser.open({
    bridge: { get_root_folder: ok('/lib'), scan_structure: ok({ personen, orte, projekte: [] }), ...answers },
  });
  t.after(() => opened.close());
  return opened;
}

const names = async (page) => (await cardNames(page)).filter((name) => typeof name === 'string');
const folders = (page) => page.$$eval('#cards-container [data-folder]', (cards) => cards.map((card) => card.dataset.folder));
const choose = (page, choice) => page.selectOption('#sort-select', choice);

test('each order of a tab, and the choice kept per tab across a reload', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  assert.equal(await page.inputValue('#sort-select'), 'folder');
  assert.deepEqual(await names(page), personen.map((entry) => entry.name));
  // [choice, names shown]
  const cases = [
    // Numbers as numbers, accents beside their letters, case aside; equal names keep the
    // folder order.
    ['name', ['anna', 'Äsa', 'Item 2', 'Item 2', 'Item 10', 'Zoe', 'zoë', 'Zoey']],
    ['changed', ['Item 2', 'Item 2', 'Äsa', 'Item 10', 'anna', 'zoë', 'Zoe', 'Zoey']],
    ['folder', personen.map((entry) => entry.name)],
  ];
  for (const [choice, shown] of cases) {
    await choose(page, choice);
    assert.deepEqual(await names(page), shown, choice);
  }
  await choose(page, 'name');
  assert.deepEqual((await folders(page)).slice(2, 4), ['Item 2', 'Item 2 (Kopie)']);

  // Another tab keeps its own choice; going back shows the first tab's.
  await page.click('[data-tab="orte"]');
  assert.equal(await page.inputValue('#sort-select'), 'folder');
  assert.deepEqual(await names(page), ['Hafen', 'Berg', 'Alm']);
  await choose(page, 'changed');
  assert.deepEqual(await names(page), ['Alm', 'Hafen', 'Berg']);
  await page.click('[data-tab="personen"]');
  assert.equal(await page.inputValue('#sort-select'), 'name');

  await opened.reload();
  assert.equal(await page.inputValue('#sort-select'), 'name');
  assert.deepEqual(await names(page), cases[0][1]);
  await page.click('[data-tab="orte"]');
  assert.deepEqual(await names(page), ['Alm', 'Hafen', 'Berg']);
  assert.deepEqual(opened.errors, []);
});

test('the order holds while searching and for a card opened from it; the texts in German', async (t) => {
  const opened = await browser.open({
    bridge: { get_root_folder: ok('/lib'), scan_structure: ok({ personen, orte, projekte: [] }) }, language: 'de',
  });
  t.after(() => opened.close());
  const { page } = opened;
  assert.deepEqual(await page.locator('#sort-select option').allTextContents(),
                   ['Ordnerreihenfolge', 'Name', 'Zuletzt geaendert']);
  await choose(page, 'name');
  await page.fill('#search-field', 'item');
  await page.waitForFunction(() => document.querySelectorAll('#cards-container [data-folder]').length === 3);
  assert.deepEqual(await folders(page), ['Item 2', 'Item 2 (Kopie)', 'Item 10']);
  // The card clicked is the item of its folder, not the first of its name.
  await page.click('#cards-container [data-folder="Item 2 (Kopie)"]');
  assert.equal(await page.textContent('#detail-title'), 'Item 2');
  assert.equal(await page.textContent('#detail-folder'), 'Ordner: Item 2 (Kopie)');
  assert.deepEqual(opened.errors, []);
});
