// The library following the disk: the host's "library-changed" has the page read the items it
// names again (or the whole library), one change after the other, and draw them where the user
// is: the same view and scroll, the lightbox on its picture, an open dialog with its text, the
// search with its text. "live-updates-off" is said once for each library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ok, fail, later, byArg, settle, visible, callsOf, cards, cardNames, revealCard, browserForFile, assetUnder, item,
} from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/lib';
const asset = assetUnder(root);
const angle = (file) => asset(`Characters/Vera/Angles/${file}`);
const vera = item('Vera', 'Rotes Haar', { angles: ['a.png', 'b.png', 'c.png'].map(angle) });
const library = () => ({
  personen: [vera, item('Tom', 'Hut'), ...Array.from({ length: 40 }, (_, i) => item(`Figur ${String(i).padStart(2, '0')}`, ''))],
  orte: [item('Hafen', '')],
  projekte: [{ name: 'Pilot', personen: ['Vera'], orte: [], shots: [], videos: [] }],
});

async function open(t, answers = {}, options = {}) {
  const opened = await browser.open({
    bridge: {
      get_root_folder: ok(root), scan_structure: ok(library()), get_file_path: ok(`${root}/x.png`),
      read_image_info: ok({ format: 'png', width: 8, height: 8, bytes: 99 }), ...answers,
    },
    ...options,
  });
  t.after(() => opened.close());
  await opened.page.setViewportSize({ width: 1000, height: 700 });
  // The new width reaches the grid's observer with the next frames (and may redraw it).
  await opened.page.evaluate(() => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next))));
  return opened;
}

// Sends "library-changed" and waits until the page has read and drawn it.
async function changed(opened, items, whole = false) {
  await opened.send('library-changed', { items: items.map((name) => ({ category: 'personen', name })), whole });
  await opened.answered();
  await settle(opened.page);
}

const gallery = (page) => page.$$eval('#angles-gallery img', (images) => images.map((img) => img.dataset.original));
const lightboxPicture = (page) => page.evaluate(() =>
  (document.getElementById('lightbox').classList.contains('active') ? document.getElementById('lightbox-image').getAttribute('src') : null));
// The grid has been drawn (as long as its whole list at once) once its first card shows.
const wholeGrid = (page) => page.locator('#cards-container .card[data-index="0"]').waitFor();

async function openVeraPicture(page, index) {
  await page.click('#cards-container [data-name="Vera"]');
  await page.click(`#angles-gallery .gallery-item[data-index="${index}"]`);
  await page.locator('#lightbox.active').waitFor();
}

test('the items named are read again: replaced, removed, added, the user\'s place kept', async (t) => {
  const withD = item('Vera', 'Rotes Haar, neu', { angles: ['a.png', 'b.png', 'c.png', 'd.png'].map(angle) });
  const opened = await open(t, {
    scan_item: byArg('name', { Vera: ok(withD), Tom: ok(null), Neu: ok(item('Neu', 'frisch')) }),
  });
  const { page } = opened;
  // Vera's page, scrolled, her second picture in the lightbox.
  await page.setViewportSize({ width: 1000, height: 500 });
  await openVeraPicture(page, 1);
  await page.evaluate(() => window.scrollTo(0, 200));
  const scrolled = await page.evaluate(() => window.scrollY);

  await changed(opened, ['Vera', 'Tom', 'Neu']);
  assert.deepEqual((await callsOf(opened, 'scan_item')).map((call) => call.args),
    [{ category: 'personen', name: 'Vera' }, { category: 'personen', name: 'Tom' }, { category: 'personen', name: 'Neu' }]);
  assert.deepEqual(await gallery(page), withD.angles, 'the gallery gains the new tile');
  assert.equal(await page.textContent('#detail-prompt'), 'Rotes Haar, neu');
  assert.equal(await page.evaluate(() => window.scrollY), scrolled);
  assert.equal(await lightboxPicture(page), angle('b.png'), 'the lightbox stays on its picture');
  // It goes on through the gallery as now read.
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal(await lightboxPicture(page), angle('d.png'));
  await page.keyboard.press('Escape');
  await page.click('#detail-view .back-btn');
  await wholeGrid(page);
  const names = await cardNames(page);
  assert.deepEqual(names.slice(0, 2), ['Vera', 'Figur 00'], 'Tom is gone');
  assert.deepEqual(names.slice(-2), ['Neu', { add: 'New Character' }], 'Neu joins at the end');
  assert.equal(await scanStructures(opened), 1, 'no whole scan');
  assert.deepEqual(opened.errors, []);
});

const scanStructures = async (opened) =>
  (await opened.calls()).filter((call) => call.command === 'scan_structure').length;

test('the grid keeps its scroll and its search; a dialog keeps its text', async (t) => {
  const opened = await open(t, {
    scan_item: byArg('name', { Neu: ok(item('Neu', 'frisch')), 'Figur 30': ok(null), Tom: ok(item('Tom', 'Hut')) }),
  });
  const { page } = opened;
  await wholeGrid(page);
  // An item read again as the page has it (one it has just created, say) leaves the grid as
  // drawn: a card clicked meanwhile is still the card.
  await page.evaluate(() => { document.querySelector('#cards-container [data-name="Tom"]').marked = true; });
  await changed(opened, ['Tom']);
  assert.equal(await page.evaluate(() => document.querySelector('#cards-container [data-name="Tom"]').marked), true);
  await page.evaluate(() => window.scrollTo(0, 700));
  await changed(opened, ['Neu']);
  await wholeGrid(page);
  assert.equal(await page.evaluate(() => window.scrollY), 700);
  assert.equal((await cardNames(page)).at(-2), 'Neu');

  // While searching: the text stays and the grid shows what it finds now.
  await page.fill('#search-field', 'figur 3');
  assert.equal((await cardNames(page)).length, 10);
  await changed(opened, ['Figur 30']);
  assert.equal(await page.inputValue('#search-field'), 'figur 3');
  assert.deepEqual(await cardNames(page), ['Figur 31', 'Figur 32', 'Figur 33', 'Figur 34', 'Figur 35', 'Figur 36',
    'Figur 37', 'Figur 38', 'Figur 39']);
  await page.fill('#search-field', '');

  // A dialog half filled in is not touched.
  await revealCard(page, '[data-action="add"]');
  await page.click('#cards-container [data-action="add"]');
  await page.locator('#person-modal.active').waitFor();
  await page.keyboard.type('Halb fertig');
  await opened.answer('scan_item', ok(item('Neu', 'frischer')));
  await changed(opened, ['Neu']);
  assert.equal(await visible(page, '#person-modal.active'), true);
  assert.equal(await page.inputValue('#person-name'), 'Halb fertig');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'person-name');
  assert.deepEqual(opened.errors, []);
});

test('the item page shown, or the picture shown, gone from disk', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  const cases = [
    // The picture shown is gone: the one now in its place shows; the last one gone: the one
    // before it; the gallery empty: the lightbox closes.
    [1, ['a.png', 'c.png'], 'c.png'],
    [2, ['a.png', 'b.png'], 'b.png'],
    [0, [], null],
  ];
  for (const [index, left, shown] of cases) {
    await opened.answer('scan_item', ok(vera));
    await changed(opened, ['Vera']);
    await openVeraPicture(page, index);
    await opened.answer('scan_item', ok(item('Vera', 'Rotes Haar', { angles: left.map(angle) })));
    await changed(opened, ['Vera']);
    assert.equal(await lightboxPicture(page), shown && angle(shown), `${index}`);
    await page.keyboard.press('Escape');
    await page.click('#detail-view .back-btn');
  }
  // Vera herself gone while her page shows: back to the grid.
  await opened.answer('scan_item', ok(vera));
  await changed(opened, ['Vera']);
  await openVeraPicture(page, 0);
  await opened.answer('scan_item', ok(null));
  await changed(opened, ['Vera']);
  assert.equal(await lightboxPicture(page), null);
  assert.equal(await visible(page, '#home-view'), true);
  assert.equal((await cardNames(page))[0], 'Tom');
  assert.deepEqual(opened.errors, []);
});

test('a whole change, or an item that cannot be read, reads the whole library', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  // Read again as it was: the grid stays as drawn.
  await wholeGrid(page);
  await page.evaluate(() => { document.querySelector('#cards-container [data-name="Tom"]').marked = true; });
  await changed(opened, [], true);
  assert.equal(await scanStructures(opened), 2);
  assert.equal(await page.evaluate(() => document.querySelector('#cards-container [data-name="Tom"]').marked), true);

  const grown = library();
  grown.orte.push(item('Wald', ''));
  await opened.answer('scan_structure', ok(grown));
  await opened.send('library-changed', { items: [], whole: true });
  await callsOf(opened, 'scan_structure', 3);
  await opened.answered();
  await page.click('[data-tab="orte"]');
  assert.deepEqual(await cardNames(page), ['Hafen', 'Wald', { add: 'New Location' }]);

  grown.orte.push(item('Moor', ''));
  await opened.answer('scan_structure', ok(grown));
  await opened.answer('scan_item', fail('Permission denied (os error 13)'));
  await changed(opened, ['Vera']);
  await callsOf(opened, 'scan_structure', 4);
  await opened.answered();
  await settle(page);
  assert.deepEqual(await cardNames(page), ['Hafen', 'Wald', 'Moor', { add: 'New Location' }]);
  assert.deepEqual(opened.errors, []);
});

test('an item renamed on disk stays; one gone that the page cannot name reads the whole library', async (t) => {
  const opened = await open(t, {
    scan_item: byArg('name', { 'Vera 2': ok(item('Vera', 'umbenannt')), Vera: ok(null), 'vera-alt': ok(null) }),
  });
  const { page } = opened;
  // Its folder renamed from "Vera" to "Vera 2", its record still naming it "Vera": the event
  // may name the new folder first.
  await changed(opened, ['Vera 2', 'Vera']);
  await wholeGrid(page);
  const veras = (await cards(page)).filter((card) => card.name === 'Vera');
  assert.deepEqual(veras.map((card) => card.excerpt), ['umbenannt']);
  assert.equal(await scanStructures(opened), 1);
  // A folder whose item the page knows under another name is gone.
  await changed(opened, ['vera-alt']);
  assert.equal(await scanStructures(opened), 2);
  assert.deepEqual(opened.errors, []);
});

test('changes are read one after the other: a later one is not overtaken by an earlier answer', async (t) => {
  const opened = await open(t, { scan_item: later(800, ok(item('Vera', 'erste Fassung'))) });
  const { page } = opened;
  await opened.send('library-changed', { items: [{ category: 'personen', name: 'Vera' }], whole: false });
  await callsOf(opened, 'scan_item');
  await opened.answer('scan_item', ok(item('Vera', 'zweite Fassung')));
  await opened.send('library-changed', { items: [{ category: 'personen', name: 'Vera' }], whole: false });
  await opened.send('library-changed', { items: [{ category: 'personen', name: 'Vera' }], whole: false });
  await callsOf(opened, 'scan_item', 2);
  await opened.answered();
  await settle(page);
  const vera = page.locator('#cards-container [data-name="Vera"] .card-prompt');
  assert.equal(await vera.textContent(), 'zweite Fassung');
  // The two later changes were read together.
  assert.equal((await callsOf(opened, 'scan_item')).length, 2);
  assert.deepEqual(opened.errors, []);
});

test('"live updates are off" is said once for a library; Refresh still reads it', async (t) => {
  for (const [language, text] of [
    ['en', 'Live updates are off for this library: too many folders'],
    ['de', 'Live-Aktualisierung ist fuer diese Bibliothek aus: zu viele Ordner'],
  ]) {
    const opened = await open(t, {}, { language });
    const { page } = opened;
    await page.evaluate(() => {
      window.toasts = [];
      new MutationObserver(() => {
        const said = document.getElementById('toast').textContent;
        if (said) window.toasts.push(said);
      }).observe(document.getElementById('toast'), { childList: true, characterData: true, subtree: true });
    });
    await opened.send('live-updates-off', { reason: 'too-many-folders' });
    await opened.send('live-updates-off', { reason: 'too-many-folders' });
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.toasts), [text], language);
    assert.equal(await visible(page, '#toast.active'), true);
    await page.click('#refresh-btn');
    await callsOf(opened, 'scan_structure', 2);
  }
});

test('events sent before the page listens come once it shows the library', async (t) => {
  const opened = await browser.open({
    bridge: { get_root_folder: ok(root), scan_structure: ok(library()), scan_item: byArg('name', { Neu: ok(item('Neu', '')) }) },
    events: [
      ['index-progress', { read: 5, total: 10 }],
      ['library-changed', { items: [{ category: 'personen', name: 'Neu' }], whole: false }],
    ],
  });
  t.after(() => opened.close());
  const { page } = opened;
  await opened.answered();
  await settle(page);
  assert.equal(await page.textContent('#index-progress-text'), 'Reading pictures: 5 of 10');
  await wholeGrid(page);
  assert.equal((await cardNames(page)).at(-2), 'Neu');
  assert.deepEqual(opened.errors, []);
});
