// The search field: the grid of the tab shows the items whose name or short prompt holds every
// word (case and accents aside, the last word also as a prefix, quoted text as a phrase), the
// strip below shows the pictures the host found, and clearing the field brings the grid back
// where it was. Also the bar that shows the host reading pictures for its search index.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ok, fail, later, settle, visible, callsOf, cards, cardNames, revealCard, browserForFile, assetUnder, item,
} from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/lib';
const asset = assetUnder(root);
const fillers = Array.from({ length: 60 }, (_, i) => item(`Figur ${String(i).padStart(2, '0')}`, 'Statist am Rand'));
const library = {
  personen: [
    item('Vera', 'Rotes Haar, Café am Hafen'),
    item('Élodie', 'blonde Haare'),
    item('Tom', 'junger Mann mit Hut'),
    ...fillers,
  ],
  orte: [item('Hafen', 'Kräne im Nebel'), item('Wüste', '')],
  projekte: [{ name: 'Pilot', personen: ['Vera'], orte: [], shots: [], videos: [] }],
};
const found = (...files) => ({
  pictures: files.map((file) => ({
    url: asset(`Characters/Vera/Shots/${file}`), path: `${root}/Characters/Vera/Shots/${file}`,
  })),
});
const nothing = { pictures: [] };

async function open(t, answers = {}, options = {}) {
  const opened = await browser.open({
    bridge: { get_root_folder: ok(root), scan_structure: ok(library), search_library: ok(nothing), ...answers },
    ...options,
  });
  t.after(() => opened.close());
  return opened;
}

// What the home view shows below the grid: the strip's pictures (the thumbnails asked for) and
// whether "Nothing found" shows.
const outcome = (page) => page.evaluate(() => ({
  pictures: document.getElementById('search-pictures').checkVisibility()
    ? [...document.querySelectorAll('#search-pictures-grid img')].map((img) => img.getAttribute('src'))
    : null,
  nothing: document.getElementById('search-nothing').checkVisibility()
    ? document.getElementById('search-nothing').textContent : null,
}));

// The buttons naming the other tabs' matches, as shown.
const elsewhere = (page) => page.evaluate(() => (document.getElementById('search-elsewhere').checkVisibility()
  ? [...document.querySelectorAll('#search-elsewhere button')].map((button) => button.textContent) : []));

// Waits until the host has answered the search for the field's text as it is.
async function searched(opened, query) {
  await opened.page.waitForFunction((q) => window.__bridge.calls.some(
    (call) => call.command === 'search_library' && call.args.query === q), query);
  await opened.answered();
  await settle(opened.page);
}

test('the grid shows the items whose name or short prompt holds every word', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  const cases = [
    ['vera', ['Vera']],
    ['VERA', ['Vera']],
    ['cafe', ['Vera']],
    ['CAFÉ hafen', ['Vera']],
    ['elodie', ['Élodie']],
    ['Élodie', ['Élodie']],
    ['hafen haar', ['Vera']],
    ['tom hut', ['Tom']],
    ['  Tom   ', ['Tom']],
    // The last word as the start of a word: "Haar", "Hafen", "Haare", "Hut".
    ['h', ['Vera', 'Élodie', 'Tom']],
    ['ha', ['Vera', 'Élodie']],
    ['haar', ['Vera', 'Élodie']],
    ['haar blonde', []],
    ['haare blonde', ['Élodie']],
    // Only the last word: "ha" before another word is a word of its own.
    ['ha vera', []],
    ['"rotes haar"', ['Vera']],
    ['"haar rotes"', []],
    ['"rotes ha"', []],
    // A quote without its closing one is no quote.
    ['"rote', ['Vera']],
    ['"am hafen" cafe', ['Vera']],
    ['junger-mann', ['Tom']],
    ['figur 07', ['Figur 07']],
    ['xyz', []],
  ];
  for (const [query, expected] of cases) {
    await page.fill('#search-field', query);
    await searched(opened, query);
    assert.deepEqual(await cardNames(page), expected, query);
    assert.deepEqual(await outcome(page), { pictures: null, nothing: expected.length ? null : 'Nothing found' }, query);
  }
  // Another tab shows what the same text finds there.
  await page.fill('#search-field', 'hafen');
  await page.click('[data-tab="orte"]');
  assert.deepEqual(await cardNames(page), ['Hafen']);
  await page.fill('#search-field', 'wuste');
  assert.deepEqual(await cardNames(page), ['Wüste']);
  assert.deepEqual(opened.errors, []);
});

const nextFrame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
// The grid has been drawn (as long as its whole list at once) once its first card shows.
const wholeGrid = (page) => page.locator('#cards-container .card[data-index="0"]').waitFor();

test('clearing the field brings back the grid as it was, where it was', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  await page.setViewportSize({ width: 1000, height: 700 });
  // The new width reaches the grid's observer with the next frames (and may redraw it).
  await nextFrame(page);
  await nextFrame(page);
  const clearings = [
    ['Escape', () => page.keyboard.press('Escape')],
    ['deleting the text', async () => {
      await page.keyboard.press('Control+a');
      await page.keyboard.press('Backspace');
    }],
    ['the field emptied', () => page.fill('#search-field', '')],
  ];
  for (const [how, clear] of clearings) {
    await wholeGrid(page);
    await page.evaluate(() => window.scrollTo(0, 900));
    const before = { names: await cardNames(page), scrolled: await page.evaluate(() => window.scrollY) };
    assert.ok(before.scrolled > 0);
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'search-field', how);
    await page.keyboard.type('vera');
    assert.deepEqual(await cardNames(page), ['Vera'], how);
    await clear();
    assert.equal(await page.inputValue('#search-field'), '', how);
    await wholeGrid(page);
    await nextFrame(page);
    assert.deepEqual({ names: await cardNames(page), scrolled: await page.evaluate(() => window.scrollY) }, before, how);
    assert.deepEqual(await outcome(page), { pictures: null, nothing: null }, how);
  }
  assert.deepEqual(opened.errors, []);
});

test('Ctrl+F reaches the field from the grid and an item page, not from a dialog or the lightbox', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
  await page.keyboard.press('Control+f');
  assert.equal(await focused(), 'search-field');
  await page.keyboard.type('tom');
  await page.click('#cards-container [data-name="Tom"]');
  assert.equal(await visible(page, '#detail-view'), true);
  await page.keyboard.press('Control+f');
  assert.equal(await focused(), 'search-field');
  // The text is selected: what is typed replaces it, and the results show in the grid.
  await page.keyboard.type('vera');
  assert.equal(await visible(page, '#home-view'), true);
  assert.deepEqual(await cardNames(page), ['Vera']);
  // Escape: back on Tom's page, where Ctrl+F was pressed.
  await page.keyboard.press('Escape');
  assert.equal(await visible(page, '#detail-view'), true);
  await page.click('#detail-view .back-btn');

  await revealCard(page, '[data-action="add"]');
  await page.click('#cards-container [data-action="add"]');
  await page.locator('#person-modal.active').waitFor();
  await page.keyboard.press('Control+f');
  assert.equal(await focused(), 'person-name');
  assert.equal(await page.inputValue('#search-field'), '');
  await page.keyboard.press('Escape');
  assert.deepEqual(opened.errors, []);
});

test('the pictures found show below the grid; a click opens them in the lightbox with their information', async (t) => {
  const path = `${root}/Characters/Vera/Shots/fox2.png`;
  const opened = await open(t, {
    search_library: ok(found('fox1.png', 'fox2.png')), reveal_in_finder: ok(null),
    read_image_info: ok({ format: 'png', width: 8, height: 8, bytes: 99, prompt: 'a fox', generator: 'comfyui' }),
  });
  const { page } = opened;
  await page.click('#search-field');
  await page.keyboard.type('fox');
  await searched(opened, 'fox');
  const urls = found('fox1.png', 'fox2.png').pictures.map((picture) => picture.url);
  // No item is called "fox": the strip alone, no note.
  assert.deepEqual(await cardNames(page), []);
  assert.deepEqual(await outcome(page), { pictures: urls.map((url) => `${url}?thumb=large`), nothing: null });
  assert.equal(await page.textContent('#search-pictures .gallery-title'), 'Pictures');
  assert.equal((await callsOf(opened, 'search_library')).at(-1).args.query, 'fox');

  await page.click('#search-pictures-grid [data-index="1"]');
  await page.locator('#lightbox.active').waitFor();
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), urls[1]);
  assert.equal(await visible(page, '#lightbox-info'), true);
  await page.locator('#lightbox-info [data-field="infoPrompt"]', { hasText: 'a fox' }).waitFor();
  // Each picture's file is the one the search's answer named: no path is asked for again.
  assert.deepEqual((await callsOf(opened, 'read_image_info')).at(-1).args, { path });
  // The lightbox goes through the strip's pictures.
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), urls[0]);
  const first = `${root}/Characters/Vera/Shots/fox1.png`;
  assert.deepEqual((await callsOf(opened, 'read_image_info', 2)).at(-1).args, { path: first });
  await page.click('#lightbox-reveal');
  assert.deepEqual((await callsOf(opened, 'reveal_in_finder')).at(-1).args, { path: first });
  assert.deepEqual((await opened.calls()).filter((call) => call.command === 'get_file_path'), []);
  await page.keyboard.press('Escape');
  assert.equal(await page.inputValue('#search-field'), 'fox', 'Escape closes the lightbox, the search stays');

  // When the index has been brought up to date, the search is asked again.
  await opened.answer('search_library', ok(found('fox3.png')));
  const asked = (await opened.calls()).filter((call) => call.command === 'search_library').length;
  await opened.send('index-updated', {});
  await callsOf(opened, 'search_library', asked + 1);
  await opened.answered();
  await settle(page);
  assert.deepEqual((await outcome(page)).pictures, [`${found('fox3.png').pictures[0].url}?thumb=large`]);
  assert.deepEqual(opened.errors, []);
});

test('an answer for an older text is dropped', async (t) => {
  const opened = await open(t, { search_library: later(1500, ok(found('old.png'))) });
  const { page } = opened;
  await page.fill('#search-field', 'fo');
  await callsOf(opened, 'search_library');
  await opened.answer('search_library', ok(found('new.png')));
  await page.fill('#search-field', 'fox');
  await searched(opened, 'fox');
  assert.deepEqual((await outcome(page)).pictures, [`${found('new.png').pictures[0].url}?thumb=large`]);
  // A failed search shows no pictures; nothing else found: the note.
  await opened.answer('search_library', fail('database is locked'));
  await page.fill('#search-field', 'foxes');
  await searched(opened, 'foxes');
  assert.deepEqual(await outcome(page), { pictures: null, nothing: 'Nothing found' });
  assert.deepEqual(opened.errors, []);
});

test('German: the field, the strip and the note', async (t) => {
  const opened = await open(t, { search_library: ok(found('fox1.png')) }, { language: 'de' });
  const { page } = opened;
  assert.equal(await page.getAttribute('#search-field', 'placeholder'), 'Suchen');
  await page.fill('#search-field', 'fox');
  await searched(opened, 'fox');
  assert.equal(await page.textContent('#search-pictures .gallery-title'), 'Bilder');
  await opened.answer('search_library', ok(nothing));
  await page.fill('#search-field', 'zzz');
  await searched(opened, 'zzz');
  assert.deepEqual(await outcome(page), { pictures: null, nothing: 'Nichts gefunden' });
});

test('the sample library is searched in the page alone, without a strip', async (t) => {
  const opened = await browser.open();
  t.after(() => opened.close());
  const { page } = opened;
  await page.fill('#search-field', 'rote haare');
  assert.deepEqual(await cardNames(page), ['Vicki']);
  assert.deepEqual(await outcome(page), { pictures: null, nothing: null });
  await page.fill('#search-field', 'zzz');
  assert.deepEqual(await outcome(page), { pictures: null, nothing: 'Nothing found' });
  assert.deepEqual(opened.errors, []);
});

test('the bar shows the pictures read for the index, in the language\'s numbers, until done', async (t) => {
  for (const [language, text] of [
    ['en', 'Reading pictures: 12,345 of 100,000'],
    ['de', 'Bilder werden gelesen: 12.345 von 100.000'],
  ]) {
    const opened = await open(t, {}, { language });
    const { page } = opened;
    assert.equal(await visible(page, '#index-progress'), false, language);
    await opened.send('index-progress', { read: 12345, total: 100000 });
    assert.equal(await visible(page, '#index-progress'), true, language);
    assert.equal(await page.textContent('#index-progress-text'), text);
    await opened.send('index-progress', { read: 100000, total: 100000 });
    assert.equal(await visible(page, '#index-progress'), false, language);
  }
});

// The other tabs' matches, where the tab shown has none: [query, the buttons' texts, "Nothing
// found" shown], on the characters tab. "Kräne im Nebel" is a location's prompt, "Pilot" a
// project's name.
test('a tab without matches names the other tabs that have some, and a click shows them', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  const cases = [
    ['krane', ['1 match in Locations'], false],
    ['pilot', ['1 match in Projects'], false],
    ['"im nebel"', ['1 match in Locations'], false],
    ['hafen', [], false],
    ['figur 1', [], false],
    ['zzz', [], true],
  ];
  for (const [query, expected, note] of cases) {
    await page.fill('#search-field', query);
    await searched(opened, query);
    assert.deepEqual(await elsewhere(page), expected, query);
    assert.equal((await outcome(page)).nothing, note ? 'Nothing found' : null, query);
  }
  // Pictures found as well: the strip shows with the note.
  await opened.answer('search_library', ok(found('fox1.png')));
  await page.fill('#search-field', 'kran');
  await searched(opened, 'kran');
  assert.deepEqual(await elsewhere(page), ['1 match in Locations']);
  assert.equal((await outcome(page)).pictures.length, 1);

  // From the projects tab; a click: that tab, the text kept, the note gone.
  await page.click('[data-tab="projekte"]');
  await page.fill('#search-field', 'vera');
  await searched(opened, 'vera');
  assert.deepEqual(await elsewhere(page), ['1 match in Characters']);
  await page.click('#search-elsewhere button');
  assert.equal(await page.getAttribute('[data-tab="personen"]', 'class'), 'tab active');
  assert.deepEqual(await cardNames(page), ['Vera']);
  assert.equal(await page.inputValue('#search-field'), 'vera');
  assert.deepEqual(await elsewhere(page), []);
  assert.deepEqual(opened.errors, []);
});

test('the other tabs\' matches are counted in the language shown', async (t) => {
  const many = { ...library, orte: [item('Hafen', 'Kräne'), item('Werft', 'Kräne, Docks'), item('Wüste', '')] };
  for (const [language, expected] of [
    ['en', ['2 matches in Locations', '1 match in Projects']],
    ['de', ['2 Treffer in Orte', '1 Treffer in Projekte']],
  ]) {
    const withProject = { ...many, projekte: [{ name: 'Kranfahrt', personen: [], orte: [], shots: [], videos: [] }] };
    const opened = await open(t, { scan_structure: ok(withProject) }, { language });
    const { page } = opened;
    await page.fill('#search-field', 'kran');
    await searched(opened, 'kran');
    assert.deepEqual(await elsewhere(page), expected, language);
    assert.deepEqual((await outcome(page)).nothing, null, language);
  }
});

// An item page long enough to be scrolled: a character with many pictures.
const pictured = (name) => item(name, 'mit vielen Bildern', {
  angles: Array.from({ length: 40 }, (_, i) => asset(`Characters/${name}/Angles/${i}.png`)),
});

test('Escape in the field goes back to where the search began: the item page at its scroll, or the grid', async (t) => {
  const opened = await open(t, { scan_structure: ok({ ...library, personen: [pictured('Vera'), ...library.personen.slice(1)] }) });
  const { page } = opened;
  await page.setViewportSize({ width: 1000, height: 600 });
  const where = () => page.evaluate(() => ({
    view: ['home-view', 'detail-view', 'project-detail-view'].find((id) => document.getElementById(id).checkVisibility()),
    title: document.getElementById('detail-title').textContent,
    scrolled: Math.round(window.scrollY),
    field: document.activeElement.id === 'search-field',
  }));
  // A click on the card where the grid is, as it is scrolled; the item page then scrolled.
  const openItem = (name, scroll) => page.evaluate(([n, top]) => {
    document.querySelector(`#cards-container [data-name="${n}"]`).click();
    window.scrollTo(0, top);
  }, [name, scroll]);

  // The grid scrolled down, Vera's page scrolled down: Ctrl+F, a search, Escape.
  await wholeGrid(page);
  await page.evaluate(() => window.scrollTo(0, 300));
  await openItem('Vera', 500);
  const before = await where();
  assert.deepEqual(before, { view: 'detail-view', title: 'Vera', scrolled: 500, field: false });
  await page.keyboard.press('Control+f');
  await page.keyboard.type('tom');
  assert.deepEqual(await cardNames(page), ['Tom']);
  assert.equal((await where()).view, 'home-view');
  await page.keyboard.press('Escape');
  await nextFrame(page);
  assert.deepEqual(await where(), before);
  assert.equal(await page.inputValue('#search-field'), '');
  // Back: the grid whole, where it was left.
  await page.click('#detail-view .back-btn');
  await wholeGrid(page);
  assert.deepEqual({ ...(await where()), title: null }, { view: 'home-view', title: null, scrolled: 300, field: false });

  // Ctrl+F and Escape without a search: the page stays as it is, the keys are the page's again.
  await openItem('Vera', 400);
  await page.keyboard.press('Control+f');
  await page.keyboard.press('Escape');
  assert.deepEqual(await where(), { view: 'detail-view', title: 'Vera', scrolled: 400, field: false });

  // The search typed into with the mouse on an item page (scrolled up to the field): Escape
  // goes back there too.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click('#search-field');
  await page.keyboard.type('élodie');
  assert.deepEqual(await cardNames(page), ['Élodie']);
  await page.keyboard.press('Escape');
  await nextFrame(page);
  assert.deepEqual(await where(), { view: 'detail-view', title: 'Vera', scrolled: 0, field: false });

  // An item opened from the results stays when the search is cleared.
  await page.keyboard.press('Control+f');
  await page.keyboard.type('tom');
  await page.click('#cards-container [data-name="Tom"]');
  await page.keyboard.press('Control+f');
  await page.keyboard.press('Escape');
  assert.deepEqual(await where(), { view: 'detail-view', title: 'Tom', scrolled: 0, field: false });
  assert.equal(await page.inputValue('#search-field'), '');

  // The item gone from the library meanwhile: the grid.
  await page.click('#detail-view .back-btn');
  await openItem('Vera', 200);
  await page.keyboard.press('Control+f');
  await page.keyboard.type('tom');
  await opened.answer('scan_structure', ok(library));
  await opened.answer('scan_item', ok(null));
  await opened.send('library-changed', { items: [{ category: 'personen', name: 'Vera' }] });
  await opened.answered();
  await page.keyboard.press('Escape');
  assert.equal((await where()).view, 'home-view');
  assert.deepEqual(opened.errors, []);
});

// The grid's pictures with a mark set on each (its card's folder): a picture made anew, or
// moved to another item's card, has lost it. Read for the cards with a picture, in list order.
const markCards = (page) => page.evaluate(() => {
  for (const card of document.querySelectorAll('#cards-container .card[data-name]')) {
    const img = card.querySelector('img');
    if (img) img.kept = card.dataset.folder;
  }
});
const cardsKept = (page) => page.$$eval('#cards-container .card[data-name]', (cards) => cards
  .sort((a, b) => a.dataset.index - b.dataset.index)
  .filter((card) => card.querySelector('img'))
  .map((card) => [card.dataset.name, card.querySelector('img').kept === card.dataset.folder]));

test('typing, the library read again and other tabs keep the pictures of items that stay as they are', async (t) => {
  const withPicture = (entry) => ({ ...entry, heroImage: asset(`${entry.name}.png`) });
  const pictures = library.personen.slice(0, 3).map(withPicture);
  const figures = [...fillers.slice(0, 2), ...fillers.slice(2, 5).map(withPicture), ...fillers.slice(5)];
  const first = { ...library, personen: [...pictures, ...figures] };
  const opened = await open(t, { scan_structure: ok(first) });
  const { page } = opened;
  await wholeGrid(page);
  await markCards(page);
  const typed = [['h', ['Vera', 'Élodie', 'Tom']], ['ha', ['Vera', 'Élodie']], ['haa', ['Vera', 'Élodie']],
    ['haar', ['Vera', 'Élodie']], ['ha', ['Vera', 'Élodie']], ['', null]];
  for (const [query, names] of typed) {
    await page.fill('#search-field', query);
    const shown = await cardsKept(page);
    if (names) assert.deepEqual(shown, names.map((name) => [name, true]), query);
    else assert.deepEqual(shown.filter(([, kept]) => !kept), [], 'the whole grid back');
  }
  // To another tab and back.
  await page.click('[data-tab="orte"]');
  await page.click('[data-tab="personen"]');
  await wholeGrid(page);
  assert.deepEqual((await cardsKept(page)).filter(([, kept]) => !kept), []);

  // Read again: the items whose picture stays keep it (a changed prompt or name too); a changed
  // picture is made anew; two records of one name (no folder names) get a picture each.
  const changed = [
    { ...pictures[0], shortPrompt: 'Neuer Prompt' },
    { ...pictures[1], heroImage: asset('other.png') },
    pictures[2],
    ...figures.slice(0, 2),
    { ...figures[2], name: 'Umbenannt', folder: figures[2].name },
    { ...figures[3], folder: figures[3].name },
    figures[4], figures[4],
  ];
  await opened.answer('scan_structure', ok({ ...library, personen: changed }));
  await page.click('#refresh-btn');
  await opened.answered();
  await wholeGrid(page);
  assert.deepEqual(await cardsKept(page), [
    ['Vera', true], ['Élodie', false], ['Tom', true],
    ['Umbenannt', true], ['Figur 03', true], ['Figur 04', true], ['Figur 04', false],
  ]);
  assert.deepEqual(await cardNames(page), [
    'Vera', 'Élodie', 'Tom', 'Figur 00', 'Figur 01', 'Umbenannt', 'Figur 03', 'Figur 04', 'Figur 04', { add: 'New Character' },
  ]);
  const [vera, elodie, , , , renamed, , twice, again] = await cards(page);
  assert.ok(vera.excerpt.startsWith('Neuer Prompt'), vera.excerpt);
  assert.equal(elodie.picture.alt, 'Élodie');
  assert.equal(renamed.picture.alt, 'Umbenannt');
  assert.deepEqual([twice.picture.src, again.picture.src], Array(2).fill(`${asset('Figur 04.png')}?thumb=x-large`));
  assert.equal(await page.getAttribute('#cards-container [data-name="Élodie"] img', 'data-src'),
               `${asset('other.png')}?thumb=x-large`);
  // Each card opens its own record.
  await page.click('#cards-container [data-name="Umbenannt"]');
  assert.equal(await page.textContent('#detail-title'), 'Umbenannt');
  assert.deepEqual(opened.errors, []);
});
