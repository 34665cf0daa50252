// The card grid, the item pages and their navigation, on a library the stand-in bridge scans.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ok, fail, cards, cardNames, settle, visible, callsOf, pageLogs, browserForFile, assetUnder, item,
} from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/Bilder lib';
const asset = assetUnder(root);
const project = (name, personen, orte, more = {}) =>
  ({ name, personen, orte, shots: [], videos: [], ...more });

const markup = '<b>x</b>';
const longVideo = `${'Aufnahme_ohne_Leerzeichen_'.repeat(6)}Ende.mp4`;
const quoted = `Tom "T" & 'Co' <img src=x onerror=alert(1)>`;
const library = {
  personen: [
    item('Vera', 'Rotes Haar', {
      heroImage: asset('Characters/Vera/Foundation/hero.png'),
      angles: [asset('Characters/Vera/Angles/a.png'), asset('Characters/Vera/Angles/b.png')],
    }),
    item(markup, 'a'.repeat(80)),
    item(quoted, ''),
    item('Emo', `${'e'.repeat(48)}😀😀`),
  ],
  orte: [item('Hafen', '')],
  projekte: [
    project('Pilot', ['Vera', markup], ['Hafen', 'Gone'], { videos: ['intro.mp4', longVideo, `Szene ${markup} #1 100%.mov`] }),
    project('Klein', ['vera'], []),
    project('Sequel', ['Vera'], []),
  ],
};

async function open(t, answers = {}) {
  const opened = await browser.open({
    bridge: { get_root_folder: ok(root), scan_structure: ok(library), ...answers },
  });
  t.after(() => opened.close());
  return opened;
}

const cardOf = (page, name) => page.locator('#cards-container [data-name]').filter({
  has: page.locator('.card-title', { hasText: name }),
}).first();
const tagTexts = (page, container) => page.locator(`${container} [data-name]`).allTextContents();
const activeTab = (page) => page.locator('[data-tab].active').getAttribute('data-tab');

test('cards show names and prompts as text, a prompt cut at 50 characters ending in "…"', async (t) => {
  const { page, errors, alerts } = await open(t);
  // A card asks for its picture once the card is near the viewport.
  await page.locator('#cards-container [data-name="Vera"] img[data-picture]').waitFor();
  assert.deepEqual(await cards(page), [
    {
      name: 'Vera', title: 'Vera', excerpt: 'Rotes Haar',
      // A card's hero shows the largest thumbnail.
      picture: { src: `${library.personen[0].heroImage}?thumb=x-large`, alt: 'Vera' },
    },
    { name: markup, title: markup, excerpt: `${'a'.repeat(50)}…`, picture: 'silhouette' },
    { name: quoted, title: quoted, excerpt: '', picture: 'silhouette' },
    // 50 characters, 52 UTF-16 units: whole, and no emoji is split.
    { name: 'Emo', title: 'Emo', excerpt: `${'e'.repeat(48)}😀😀`, picture: 'silhouette' },
    { add: 'New Character' },
  ]);
  assert.equal(await page.locator('#cards-container b, #cards-container img[src="x"]').count(), 0);
  assert.deepEqual(alerts, []);

  // [prompt, excerpt]: cut only past 50 characters, between whole characters, without the
  // white space before the cut.
  const excerpts = [
    ['x'.repeat(50), 'x'.repeat(50)],
    ['x'.repeat(51), `${'x'.repeat(50)}…`],
    [`${'x'.repeat(47)}   tail`, `${'x'.repeat(47)}…`],
    [`${'e'.repeat(49)}😀😀`, `${'e'.repeat(49)}😀…`],
    ['Zoë, 2 Zeilen\nzweite', 'Zoë, 2 Zeilen\nzweite'],
    ['', ''],
  ];
  const made = await page.evaluate(async (prompts) => {
    const { excerpt } = await import('./views/cards.js');
    return prompts.map(excerpt);
  }, excerpts.map(([prompt]) => prompt));
  assert.deepEqual(made, excerpts.map(([, shown]) => shown));

  // Projects without a picture show a project's glyph, not a person.
  await page.click('[data-tab="projekte"]');
  for (const card of (await cards(page)).slice(0, -1)) {
    assert.deepEqual([card.picture, card.excerpt], ['project glyph', ''], card.name);
  }
  assert.deepEqual(errors, []);
});

test('tabs select one category each, from the grid and from an item page', async (t) => {
  const { page } = await open(t);
  const tabs = [
    ['orte', ['Hafen', { add: 'New Location' }]],
    ['projekte', ['Pilot', 'Klein', 'Sequel', { add: 'New Project' }]],
    ['personen', ['Vera', markup, quoted, 'Emo', { add: 'New Character' }]],
  ];
  for (const [tab, grid] of tabs) {
    await page.click('[data-tab="personen"]');
    await cardOf(page, 'Vera').click();
    await page.click(`[data-tab="${tab}"]`);
    assert.equal(await activeTab(page), tab);
    assert.equal(await visible(page, '#home-view'), true);
    assert.equal(await visible(page, '#detail-view'), false);
    assert.deepEqual(await cardNames(page), grid);
  }
});

test('item pages show the record as text, found by name even when it holds markup', async (t) => {
  const { page } = await open(t);
  const pages = [
    {
      tab: 'personen', name: 'Vera', prompt: 'Rotes Haar', hero: library.personen[0].heroImage,
      angles: ['Image 1', 'Image 2'], shots: null, related: ['Pilot', 'Sequel'],
    },
    {
      tab: 'personen', name: markup, prompt: 'a'.repeat(80), hero: null,
      angles: null, shots: null, related: ['Pilot'],
    },
    {
      tab: 'personen', name: quoted, prompt: 'No short prompt available', hero: null,
      angles: null, shots: null, related: null,
    },
    {
      tab: 'orte', name: 'Hafen', prompt: 'No short prompt available', hero: null,
      angles: null, shots: null, related: ['Pilot'],
    },
  ];
  for (const expected of pages) {
    await page.click(`[data-tab="${expected.tab}"]`);
    await cardOf(page, expected.name).click();
    assert.equal(await visible(page, '#detail-view'), true, expected.name);
    assert.equal(await page.textContent('#detail-title'), expected.name);
    assert.equal(await page.textContent('#detail-prompt'), expected.prompt);
    assert.equal(await visible(page, '#detail-hero-image'), expected.hero !== null);
    if (expected.hero) assert.equal(await page.getAttribute('#detail-hero-image', 'src'), expected.hero);
    for (const [gallery, alts] of [['#angles-gallery', expected.angles], ['#shots-gallery', expected.shots]]) {
      if (alts) {
        assert.deepEqual(await page.locator(`${gallery} img`).evaluateAll((images) => images.map((i) => i.alt)), alts);
      } else {
        assert.equal((await page.textContent(gallery)).trim(), 'No images yet: drop pictures here');
      }
    }
    if (expected.related) assert.deepEqual(await tagTexts(page, '#related-projects'), expected.related);
    else assert.equal((await page.textContent('#related-projects')).trim(), 'None');
    assert.equal(await page.locator('#detail-view b, #detail-view img[src="x"]').count(), 0);
    await page.click('#detail-view .back-btn');
  }
});

test('tags lead to the item of their name, both ways; a tag of a missing item does nothing', async (t) => {
  const { page } = await open(t);
  await cardOf(page, 'Vera').click();
  await page.click('#related-projects [data-name="Sequel"]');
  assert.equal(await activeTab(page), 'projekte');
  assert.equal(await visible(page, '#project-detail-view'), true);
  assert.equal(await page.textContent('#project-detail-title'), 'Sequel');

  await page.click('[data-tab="projekte"]');
  await cardOf(page, 'Pilot').click();
  assert.deepEqual(await tagTexts(page, '#project-persons-tags'), ['Vera', markup]);
  assert.deepEqual(await tagTexts(page, '#project-locations-tags'), ['Hafen', 'Gone']);
  assert.match(await page.textContent('#project-videos-list'), /intro\.mp4/);
  assert.equal((await page.textContent('#project-shots-gallery')).trim(), 'No images yet: drop pictures here');

  await page.locator('#project-locations-tags [data-name]', { hasText: 'Gone' }).click();
  assert.equal(await activeTab(page), 'projekte');
  assert.equal(await visible(page, '#project-detail-view'), true);
  assert.equal(await page.textContent('#project-detail-title'), 'Pilot');

  const hops = [['#project-locations-tags', 'Hafen', 'orte'], ['#project-persons-tags', markup, 'personen']];
  for (const [container, name, tab] of hops) {
    await page.click('[data-tab="projekte"]');
    await cardOf(page, 'Pilot').click();
    await page.locator(`${container} [data-name]`, { hasText: name }).click();
    assert.equal(await activeTab(page), tab);
    assert.equal(await visible(page, '#detail-view'), true);
    assert.equal(await page.textContent('#detail-title'), name);
  }

  // A project with no characters and no videos shows the empty notes.
  await page.click('[data-tab="projekte"]');
  await cardOf(page, 'Sequel').click();
  assert.equal((await page.textContent('#project-locations-tags')).trim(), 'None');
  assert.equal((await page.textContent('#project-videos-list')).trim(), 'No videos available');
});

test('refresh keeps an open page as drawn and redraws the grid behind it', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  await cardOf(page, 'Vera').click();
  await opened.answer('scan_structure', ok({
    ...library,
    personen: [item('Vera', 'Neu gescannt'), item('Zed', 'Z')],
  }));
  await page.click('#refresh-btn');
  await callsOf(opened, 'scan_structure', 2);
  await settle(page);
  assert.equal(await visible(page, '#detail-view'), true);
  assert.equal(await page.textContent('#detail-prompt'), 'Rotes Haar');
  assert.equal(await visible(page, '#detail-hero-image'), true);

  await page.click('#detail-view .back-btn');
  assert.deepEqual((await cards(page)).map((card) => card.excerpt ?? card.add),
    ['Neu gescannt', 'Z', 'New Character']);
});

// Buttons that hand a folder or the profile to the host, with the path the page builds.
const handOffs = [
  { open: ['personen', 'Vera'], button: '#detail-view [data-folder="foundation"]', command: 'open_folder', args: { path: `${root}/Characters/Vera/Foundation` } },
  { open: ['personen', 'Vera'], button: '#detail-view [data-folder="angles"]', command: 'open_folder', args: { path: `${root}/Characters/Vera/Angles` } },
  { open: ['personen', 'Vera'], button: '#detail-view [data-folder="shots"]', command: 'open_folder', args: { path: `${root}/Characters/Vera/Shots` } },
  { open: ['orte', 'Hafen'], button: '#detail-view [data-folder="foundation"]', command: 'open_folder', args: { path: `${root}/Locations/Hafen/Foundation` } },
  { open: ['personen', markup], button: '#open-profile-btn', command: 'open_profile', args: { path: `${root}/Characters/${markup}/Foundation/_profile.txt`, name: markup } },
  { open: ['orte', 'Hafen'], button: '#open-profile-btn', command: 'open_profile', args: { path: `${root}/Locations/Hafen/Foundation/_profile.txt`, name: 'Hafen' } },
  { open: ['projekte', 'Pilot'], button: '#project-detail-view [data-folder="project-shots"]', command: 'open_folder', args: { path: `${root}/Projects/Pilot/Shots` } },
  { open: ['projekte', 'Pilot'], button: '#project-detail-view [data-folder="project-videos"]', command: 'open_folder', args: { path: `${root}/Projects/Pilot/Videos` } },
  { open: ['projekte', 'Pilot'], button: '#open-project-folder-btn', command: 'open_folder', args: { path: `${root}/Projects/Pilot` } },
  { button: '#open-root-folder-btn', command: 'open_folder', args: { path: root } },
  { button: '[data-folder="characters"]', command: 'open_folder', args: { path: `${root}/Characters` } },
  { button: '[data-folder="locations"]', command: 'open_folder', args: { path: `${root}/Locations` } },
  { button: '[data-folder="projects"]', command: 'open_folder', args: { path: `${root}/Projects` } },
];

test('folder and profile buttons hand the host the paths under the root folder', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  let sent = 0;
  for (const handOff of handOffs) {
    await page.click('[data-tab="personen"]');
    if (handOff.open) {
      await page.click(`[data-tab="${handOff.open[0]}"]`);
      await cardOf(page, handOff.open[1]).click();
    }
    await page.click(handOff.button);
    sent += 1;
    await page.waitForFunction((n) => window.__bridge.calls.filter((c) => c.command.startsWith('open_')).length >= n, sent);
    const last = (await opened.calls()).filter((call) => call.command.startsWith('open_')).at(-1);
    assert.deepEqual(last, { command: handOff.command, args: handOff.args }, handOff.button);
  }
  // The folder buttons beside the tabs leave the selected tab as it was.
  assert.equal(await activeTab(page), 'personen');
  assert.deepEqual(opened.alerts, []);
});

// A failed hand-off shows a message with the host's text, whichever button it came from.
const failures = [
  { open: ['personen', 'Vera'], button: '#detail-view [data-folder="angles"]', message: 'Error opening folder: ' },
  { open: ['projekte', 'Pilot'], button: '#project-detail-view [data-folder="project-videos"]', message: 'Error opening folder: ' },
  { open: ['orte', 'Hafen'], button: '#open-profile-btn', message: 'Error opening profile: ' },
  { open: ['projekte', 'Pilot'], button: '#open-project-folder-btn', message: 'Error opening folder: ' },
  { button: '#open-root-folder-btn', message: 'Error opening folder: ' },
  { button: '[data-folder="projects"]', message: 'Error opening folder: ' },
  { button: '[data-folder="characters"]', message: 'Error opening folder: ' },
];

test('failed hand-offs show the host text in a message, and nothing in the console', async (t) => {
  const hostError = 'No such file or directory (os error 2)';
  const opened = await open(t, { open_folder: fail(hostError), open_profile: fail(hostError) });
  const { page } = opened;
  for (const failure of failures) {
    const [alerts, sent] = [opened.alerts.length, (await opened.calls()).length];
    await page.click('[data-tab="personen"]');
    if (failure.open) {
      await page.click(`[data-tab="${failure.open[0]}"]`);
      await cardOf(page, failure.open[1]).click();
    }
    await page.click(failure.button);
    await page.waitForFunction((n) => window.__bridge.calls.length > n, sent);
    await settle(page);
    assert.deepEqual(opened.alerts.slice(alerts), failure.message ? [failure.message + hostError] : [], failure.button);
    assert.deepEqual(pageLogs(opened), [], failure.button);
  }
  assert.deepEqual(opened.errors, []);
});

test('a video tile plays its video: click, Enter and Space hand the host its path', async (t) => {
  const hostError = 'No application knows this file (os error 2)';
  const opened = await open(t, { open_file: ok(null) });
  const { page } = opened;
  await page.click('[data-tab="projekte"]');
  await cardOf(page, 'Pilot').click();
  const tile = (name) => page.locator('#project-videos-list .video-item').filter({ hasText: name });
  const plays = [
    [longVideo, (locator) => locator.click()],
    ['intro.mp4', async (locator) => { await locator.focus(); await page.keyboard.press('Enter'); }],
    [`Szene ${markup} #1 100%.mov`, async (locator) => { await locator.focus(); await page.keyboard.press('Space'); }],
  ];
  for (const [index, [name, play]] of plays.entries()) {
    await play(tile(name));
    const opens = await callsOf(opened, 'open_file', index + 1);
    assert.deepEqual(opens[index].args, { path: `${root}/Projects/Pilot/Videos/${name}` }, name);
  }
  assert.equal((await opened.calls()).filter((call) => call.command === 'open_file').length, plays.length);

  // The glyph stands above the name, which wraps inside the tile's padding.
  const layout = await page.$$eval('#project-videos-list .video-item', (tiles) => tiles.map((tile) => {
    const box = tile.getBoundingClientRect();
    const glyph = tile.querySelector('.video-icon').getBoundingClientRect();
    const name = tile.querySelector('.video-name').getBoundingClientRect();
    const padding = parseFloat(getComputedStyle(tile).paddingLeft);
    return {
      glyphAbove: glyph.bottom <= name.top,
      nameInside: name.left >= box.left + padding - 0.5 && name.right <= box.right - padding + 0.5 &&
        name.top >= box.top && name.bottom <= box.bottom + 0.5,
      overflows: tile.scrollWidth > tile.clientWidth || tile.scrollHeight > tile.clientHeight,
    };
  }));
  assert.equal(layout.length, plays.length);
  for (const tileLayout of layout) {
    assert.deepEqual(tileLayout, { glyphAbove: true, nameInside: true, overflows: false });
  }
  assert.equal(await page.locator('#project-videos-list b').count(), 0);

  // A failure says so, in the language of the moment.
  await opened.answer('open_file', fail(hostError));
  const messages = [['en', 'Error opening file: '], ['de', 'Fehler beim Oeffnen der Datei: ']];
  for (const [index, [language, prefix]] of messages.entries()) {
    await page.click('#settings-btn');
    await page.selectOption('#settings-language-select', language);
    await page.keyboard.press('Escape');
    opened.alerts.length = 0;
    await tile('intro.mp4').click();
    await callsOf(opened, 'open_file', plays.length + index + 1);
    await settle(page);
    assert.deepEqual(opened.alerts, [prefix + hostError], language);
  }
  assert.deepEqual(opened.errors, []);
});

test('Back reads as a button: an arrow before its text, and a box under the pointer', async (t) => {
  const { page } = await open(t);
  const back = '#detail-view .back-btn';
  await cardOf(page, 'Vera').click();
  const look = () => page.$eval(back, async (button) => {
    await Promise.all(document.getAnimations().map((animation) => animation.finished));
    const style = getComputedStyle(button);
    return { arrow: getComputedStyle(button, '::before').content, text: button.textContent, box: style.backgroundColor };
  });
  assert.deepEqual(await look(), { arrow: '"←"', text: 'Back', box: 'rgba(0, 0, 0, 0)' });
  await page.hover(back);
  assert.deepEqual(await look(), { arrow: '"←"', text: 'Back', box: 'rgb(255, 255, 255)' });
});
