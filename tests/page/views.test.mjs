// The card grid, the item pages and their navigation, on a library the stand-in bridge scans.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startBrowser, ok, fail, cards, cardNames, settle, visible, callsOf,
} from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(() => browser?.close());

const root = '/home/u/Bilder lib';
const asset = (path) => `asset://localhost/${encodeURIComponent(`${root}/${path}`)}`;
const item = (name, shortPrompt, more = {}) =>
  ({ name, shortPrompt, heroImage: null, angles: [], shots: [], ...more });
const project = (name, personen, orte, more = {}) =>
  ({ name, personen, orte, shots: [], videos: [], ...more });

const markup = '<b>x</b>';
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
    project('Pilot', ['Vera', markup], ['Hafen', 'Gone'], { videos: ['intro.mp4'] }),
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

test('cards show names and prompts as text, with excerpts of 50 UTF-16 units and "..."', async (t) => {
  const { page, errors, alerts } = await open(t);
  // A card's picture gets its source once the card is near the viewport.
  await page.locator('#cards-container [data-name="Vera"] img[src]').waitFor();
  assert.deepEqual(await cards(page), [
    {
      name: 'Vera', title: 'Vera', excerpt: 'Rotes Haar...',
      picture: { src: library.personen[0].heroImage, alt: 'Vera' },
    },
    { name: markup, title: markup, excerpt: `${'a'.repeat(50)}...`, picture: '👤' },
    { name: quoted, title: quoted, excerpt: '', picture: '👤' },
    // The 50th unit ends the first emoji; code points would take both.
    { name: 'Emo', title: 'Emo', excerpt: `${'e'.repeat(48)}😀...`, picture: '👤' },
    { add: 'New Character' },
  ]);
  assert.equal(await page.locator('#cards-container b, #cards-container img[src="x"]').count(), 0);
  assert.deepEqual(alerts, []);

  await page.click('[data-tab="projekte"]');
  for (const card of (await cards(page)).slice(0, -1)) {
    assert.deepEqual([card.picture, card.excerpt], ['👤', ''], card.name);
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
        assert.equal((await page.textContent(gallery)).trim(), 'No images available');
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
  assert.equal((await page.textContent('#project-shots-gallery')).trim(), 'No images available');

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
    ['Neu gescannt...', 'Z...', 'New Character']);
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

// A failed hand-off: a message with the host's text from an item page's buttons, the console
// alone for the header, the tab bar and the project's title row.
const failures = [
  { open: ['personen', 'Vera'], button: '#detail-view [data-folder="angles"]', message: 'Error opening folder: ' },
  { open: ['projekte', 'Pilot'], button: '#project-detail-view [data-folder="project-videos"]', message: 'Error opening folder: ' },
  { open: ['orte', 'Hafen'], button: '#open-profile-btn', message: 'Error opening profile: ' },
  { open: ['projekte', 'Pilot'], button: '#open-project-folder-btn', message: null },
  { button: '#open-root-folder-btn', message: null },
  { button: '[data-folder="projects"]', message: null },
];

test('failed hand-offs show the host text where the page says so, and always reach the console', async (t) => {
  const hostError = 'No such file or directory (os error 2)';
  const opened = await open(t, { open_folder: fail(hostError), open_profile: fail(hostError) });
  const { page } = opened;
  for (const failure of failures) {
    const [alerts, logged, sent] = [opened.alerts.length, opened.console.length, (await opened.calls()).length];
    await page.click('[data-tab="personen"]');
    if (failure.open) {
      await page.click(`[data-tab="${failure.open[0]}"]`);
      await cardOf(page, failure.open[1]).click();
    }
    await page.click(failure.button);
    await page.waitForFunction((n) => window.__bridge.calls.length > n, sent);
    await settle(page);
    assert.deepEqual(opened.alerts.slice(alerts), failure.message ? [failure.message + hostError] : [], failure.button);
    assert.equal(opened.console.slice(logged).some((m) => m.text.includes(hostError)), true, `${failure.button}: logged`);
  }
  assert.deepEqual(opened.errors, []);
});
