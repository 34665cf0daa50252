// English and German: the choice in settings, its storage and its reach over the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { visible, browserForFile } from './harness.mjs';

const browser = browserForFile();

async function open(t, options) {
  const opened = await browser.open(options);
  t.after(() => opened.close());
  return opened;
}

const title = 'Quorivane Character Dashboard';
// [selector, attribute (null: text), English, German]
const texts = [
  ['[data-tab="personen"]', null, 'Characters', 'Personen'],
  ['[data-tab="orte"]', null, 'Locations', 'Orte'],
  ['[data-tab="projekte"]', null, 'Projects', 'Projekte'],
  ['#refresh-btn', 'title', 'Refresh', 'Aktualisieren'],
  ['#open-root-folder-btn', 'title', 'Open Folder', 'Ordner oeffnen'],
  ['#settings-btn', 'title', 'Settings', 'Einstellungen'],
  ['[data-folder="characters"]', 'title', 'Open Characters folder', 'Open Characters folder'],
  ['#cards-container [data-action="add"]', null, 'New Character', 'Neue Person'],
  ['#select-folder-btn', null, 'Select Folder', 'Ordner auswaehlen'],
  ['.welcome-title', null, title, title],
  ['.header-title', null, title, title],
  ['#detail-view .back-btn', null, 'Back', 'Zurueck'],
  ['#project-detail-view .back-btn', null, 'Back', 'Zurueck'],
  ['#edit-project-persons-btn', 'title', 'Edit', 'Bearbeiten'],
  ['#person-name', 'placeholder', 'e.g. Vicki', 'z.B. Vicki'],
  ['#location-name', 'placeholder', 'e.g. Spaceship Kapella', 'z.B. Raumschiff Kapella'],
  ['#edit-prompt-text', 'placeholder', 'Description for AI tools...', 'Beschreibung fuer KI-Tools...'],
  ['#settings-modal .modal-title', null, 'Settings', 'Einstellungen'],
  ['#change-folder-btn', null, 'Change Folder', 'Ordner wechseln'],
  ['#settings-modal [data-i18n="close"]', null, 'Close', 'Schliessen'],
  // Away from macOS the reveal button names the folder, not the Finder.
  ['#lightbox-reveal', null, '📁 Show in Folder', '📁 Im Ordner zeigen'],
  ['#lightbox-reveal', 'title', 'Show in Folder', 'Im Ordner zeigen'],
  ['#sample-notice [data-i18n="sampleNotice"]', null, 'Showing sample data: the library could not be read',
    'Beispieldaten: Die Bibliothek konnte nicht gelesen werden'],
  ['#sample-retry-btn', null, 'Retry', 'Erneut versuchen'],
];

function shown(page) {
  return page.evaluate((table) => Object.fromEntries(table.map(([selector, attribute]) => {
    const element = document.querySelector(selector);
    const value = attribute ? element?.getAttribute(attribute) : element?.textContent;
    return [selector + (attribute ? `[${attribute}]` : ''), value?.replace(/\s+/g, ' ').replace(/^\+ ?/, '').trim()];
  })), texts);
}

function expected(language) {
  const column = language === 'de' ? 3 : 2;
  return Object.fromEntries(texts.map((row) => [row[0] + (row[1] ? `[${row[1]}]` : ''), row[column]]));
}

const stored = (page) => page.evaluate(() => localStorage.getItem('quorivane-language'));

async function chooseInSettings(page, language) {
  await page.click('#settings-btn');
  await page.selectOption('#settings-language-select', language);
}

test('German chosen in settings applies at once, is stored, and comes back on reload', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  assert.deepEqual(await shown(page), expected('en'));
  assert.equal(await stored(page), null);

  await chooseInSettings(page, 'de');
  assert.equal(await page.inputValue('#settings-language-select'), 'de');
  assert.equal(await visible(page, '#settings-modal.active'), true, 'the dialog stays open');
  assert.deepEqual(await shown(page), expected('de'));
  assert.equal(await stored(page), 'de');

  await opened.reload();
  assert.deepEqual(await shown(page), expected('de'));
  await page.click('#settings-btn');
  assert.equal(await page.inputValue('#settings-language-select'), 'de');
  await page.click('#change-folder-btn');
  await page.locator('#settings-modal.active').waitFor();
  assert.equal(opened.alerts.at(-1)?.startsWith('Demo-Modus: '), true, `alerts: ${opened.alerts}`);

  await page.selectOption('#settings-language-select', 'en');
  assert.deepEqual(await shown(page), expected('en'));
  assert.equal(await stored(page), 'en');
});

const startsWithStored = [
  { stored: 'de', texts: 'de', select: 'de' },
  { stored: 'en', texts: 'en', select: 'en' },
  // A language the table does not hold: English, and the select says so.
  { stored: 'xx', texts: 'en', select: 'en' },
];

for (const start of startsWithStored) {
  test(`a start with "${start.stored}" stored shows the ${start.texts === 'de' ? 'German' : 'English'} texts`, async (t) => {
    const { page, errors } = await open(t, { language: start.stored });
    assert.deepEqual(await shown(page), expected(start.texts));
    if (start.select) {
      await page.click('#settings-btn');
      assert.equal(await page.inputValue('#settings-language-select'), start.select);
    }
    assert.deepEqual(errors, []);
  });
}

test('on macOS the reveal button names the Finder, in both languages', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  await page.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'MacIntel' });
  });
  await opened.reload();
  const reveal = () => page.evaluate(() => {
    const button = document.getElementById('lightbox-reveal');
    return [button.textContent, button.title];
  });
  assert.deepEqual(await reveal(), ['📁 Reveal in Finder', 'Reveal in Finder']);
  await chooseInSettings(page, 'de');
  assert.deepEqual(await reveal(), ['📁 Reveal in Finder', 'Reveal in Finder']);
  assert.equal(await page.textContent('[data-tab="personen"]'), 'Personen');
});

test('an open item page keeps the texts it was drawn with; the grid follows when next drawn', async (t) => {
  const { page } = await open(t);
  await page.click('#cards-container [data-name="Vicki"]');
  assert.equal((await page.textContent('#angles-gallery')).trim(), 'No images available');

  await chooseInSettings(page, 'de');
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#detail-view .back-btn'), 'Zurueck');
  assert.equal((await page.textContent('#angles-gallery')).trim(), 'No images available');

  // The grid was not drawn while the page showed.
  await page.click('#detail-view .back-btn');
  assert.match(await page.textContent('#cards-container [data-action="add"]'), /New Character/);
  await page.click('[data-tab="personen"]');
  assert.match(await page.textContent('#cards-container [data-action="add"]'), /Neue Person/);
  await page.click('#cards-container [data-name="Vicki"]');
  assert.equal((await page.textContent('#angles-gallery')).trim(), 'Keine Bilder vorhanden');
});

test('both languages hold the same keys, and every marker of the page names one', async (t) => {
  const { page } = await open(t);
  const report = await page.evaluate(async () => {
    const { translations, t: lookUp } = await import('./translations.js');
    const markers = [...document.querySelectorAll('[data-i18n], [data-i18n-placeholder], [data-i18n-title]')]
      .flatMap((element) => [element.dataset.i18n, element.dataset.i18nPlaceholder, element.dataset.i18nTitle])
      .filter((key) => key !== undefined);
    const blank = (language) => Object.entries(translations[language])
      .filter(([, text]) => typeof text !== 'string' || text.trim() === '').map(([key]) => key);
    return {
      languages: Object.keys(translations).sort(),
      onlyEnglish: Object.keys(translations.en).filter((key) => !(key in translations.de)),
      onlyGerman: Object.keys(translations.de).filter((key) => !(key in translations.en)),
      blank: [...blank('en'), ...blank('de')],
      unknownMarkers: markers.filter((key) => !(key in translations.en)),
      unknownKey: lookUp('noSuchKey'),
    };
  });
  assert.deepEqual(report, {
    languages: ['de', 'en'],
    onlyEnglish: [],
    onlyGerman: [],
    blank: [],
    unknownMarkers: [],
    unknownKey: 'noSuchKey',
  });
});
