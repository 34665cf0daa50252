// The page in the real window on a real sample library: grids, item pages, tags, the
// folder buttons through a fake opener, and the language kept across starts.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { assetUrl, fakeOpener, gridNames, makeTempDir, waitFor, withApp } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const makeLibraryBinary = resolve(
  process.env.QUORIVANE_MAKE_LIBRARY ?? join(here, '..', '..', 'build', 'quorivane-make-library'));
const limits = { timeout: 180_000 };

const categories = { personen: 'Characters', orte: 'Locations', projekte: 'Projects' };
const markupName = '<b>Bold</b>';

// HOME with a sample library as the saved root, an item whose name is markup, a project
// naming a character that does not exist, and a fake opener that writes down its arguments.
function setUp(t) {
  const dir = makeTempDir('quorivane-page-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  const made = spawnSync(makeLibraryBinary, [root, '--characters', '30', '--locations', '3', '--projects', '2'],
                         { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);

  const boldFolder = join(root, 'Characters', 'Bold');
  mkdirSync(join(boldFolder, 'Foundation'), { recursive: true });
  writeFileSync(join(boldFolder, '_meta.json'),
                JSON.stringify({ name: markupName, shortPrompt: '<i>not markup</i>', personen: [], orte: [] }));
  const nightShift = join(root, 'Projects', 'Night Shift', '_meta.json');
  const meta = JSON.parse(readFileSync(nightShift, 'utf8'));
  meta.personen.push('Niemand');
  writeFileSync(nightShift, JSON.stringify(meta));

  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));

  const { bin, opened } = fakeOpener(dir);
  return { home, root, opened, env: { PATH: `${bin}:${process.env.PATH}` } };
}

// Names of a category as the records on disk give them.
function namesOnDisk(root, type) {
  const folder = join(root, categories[type]);
  return readdirSync(folder).map((name) => JSON.parse(readFileSync(join(folder, name, '_meta.json'), 'utf8')).name).sort();
}

const picturesIn = (folder) => readdirSync(folder).sort().map((name) => assetUrl(join(folder, name)));

// Goes down the grid's list by index, scrolling each card into view in turn (the grid holds
// only the rows near the view) and noting it once its picture has loaded, until every card up
// to the new-item card, the list's last, is noted. Answers the cards in the list's order.
async function loadAllCardPictures(session) {
  await session.execute('window.seenPictures = new Map(); window.listLength = null; scrollTo(0, 0);');
  return waitFor(() => session.execute(`
    const cards = [...document.querySelectorAll('#cards-container .card[data-index]')];
    for (const card of cards) {
      const index = Number(card.dataset.index);
      if (card.dataset.action === 'add') {
        listLength = index;
        continue;
      }
      const img = card.querySelector('img');
      if (!img) seenPictures.set(index, { name: card.dataset.name, src: null });
      else if (img.dataset.picture === img.getAttribute('data-src') && img.complete && img.naturalWidth > 0) {
        seenPictures.set(index, { name: card.dataset.name, src: img.dataset.picture.replace(/[?]thumb=[a-z-]+$/, '') });
      }
    }
    let pending = 0;
    while (seenPictures.has(pending)) pending += 1;
    if (listLength !== null && pending >= listLength) {
      return Array.from({ length: listLength }, (_, index) => seenPictures.get(index));
    }
    const card = cards.find((element) => Number(element.dataset.index) === pending);
    if (card) card.scrollIntoView({ block: 'center' });
    else scrollBy(0, innerHeight / 2);
    return false;`), { timeout: 60_000, what: 'every card picture to load' });
}

// What the page shows: the visible view, its title, the active tab.
function shown(session) {
  return session.execute(`
    const visible = ['home-view', 'detail-view', 'project-detail-view']
      .filter((id) => !document.getElementById(id).classList.contains('hidden'));
    const title = visible[0] === 'detail-view' ? document.getElementById('detail-title')
      : visible[0] === 'project-detail-view' ? document.getElementById('project-detail-title') : null;
    return { visible, title: title?.textContent ?? null,
             tab: document.querySelector('.tab.active')?.dataset.tab ?? null };`);
}

const loadedSources = (session, container) => waitFor(() => session.execute(`
  const imgs = [...document.querySelectorAll(arguments[0] + ' img')];
  if (imgs.some((img) => !img.complete || img.naturalWidth === 0)) return false;
  // The pictures themselves, whichever thumbnails show them.
  return imgs.map((img) => (img.dataset.picture ?? img.getAttribute('src')).replace(/[?]thumb=[a-z-]+$/, '')).sort();`, [container]),
  { timeout: 20_000, what: `the pictures of ${container} to load` });

const tagNames = (session, container) => session.execute(
  `return [...document.querySelectorAll(arguments[0] + ' .tag')].map((tag) => tag.textContent);`, [container]);

const cssString = (text) => JSON.stringify(text);

// Scrolls the grid from its top until the card of `name` is in the page (the grid holds only
// the rows near the view) and in view; answers the card's selector.
async function showCard(session, name) {
  const selector = `#cards-container .card[data-name=${cssString(name)}]`;
  await session.execute('scrollTo(0, 0);');
  await waitFor(() => session.execute(`
    const card = document.querySelector(arguments[0]);
    if (card) {
      card.scrollIntoView({ block: 'center' });
      return true;
    }
    scrollBy(0, innerHeight / 2);
    return false;`, [selector]), { what: `the card of ${name}` });
  return selector;
}

test('grids, item pages, tags, refresh and the folder buttons on a real library', limits, async (t) => {
  const { home, root, opened, env } = setUp(t);
  await withApp(t, async ({ session }) => {
    // The library was read: no notice of sample data. On Linux the lightbox names the folder.
    assert.deepEqual(await session.execute(`
      return [document.getElementById('sample-notice').getClientRects().length > 0,
              document.getElementById('lightbox-reveal').textContent];`), [false, '📁 Show in Folder']);

    // Every tab's grid holds the records on disk, each hero picture loaded.
    for (const type of Object.keys(categories)) {
      await session.click(`.tab[data-tab="${type}"]`);
      const cards = await loadAllCardPictures(session);
      assert.deepEqual(cards.map((card) => card.name).sort(), namesOnDisk(root, type), type);
      for (const { name, src } of cards) {
        const foundation = join(root, categories[type], name, 'Foundation');
        const hero = type !== 'projekte' && existsSync(foundation) ? picturesIn(foundation)[0] ?? null : null;
        assert.equal(src, hero, `${type} ${name}`);
      }
    }

    // A character page: hero, both galleries loaded, and the projects naming it.
    await session.click('.tab[data-tab="personen"]');
    await session.click(await showCard(session, 'Anna'));
    assert.deepEqual(await shown(session), { visible: ['detail-view'], title: 'Anna', tab: 'personen' });
    const anna = join(root, 'Characters', 'Anna');
    assert.deepEqual(await loadedSources(session, '#hero-section'), [picturesIn(join(anna, 'Foundation'))[0]]);
    assert.deepEqual(await loadedSources(session, '#angles-gallery'), picturesIn(join(anna, 'Angles')));
    assert.deepEqual(await loadedSources(session, '#shots-gallery'), picturesIn(join(anna, 'Shots')));
    assert.deepEqual(await tagNames(session, '#related-projects'), ['Night Shift']);

    // Its folders and profile reach the opener with their paths.
    const buttons = [
      ['#detail-view .folder-btn[data-folder="foundation"]', join(anna, 'Foundation')],
      ['#detail-view .folder-btn[data-folder="angles"]', join(anna, 'Angles')],
      ['#detail-view .folder-btn[data-folder="shots"]', join(anna, 'Shots')],
      ['#open-profile-btn', join(anna, 'Foundation', '_profile.txt')],
    ];
    for (const [button, path] of buttons) {
      await session.click(button);
      assert.deepEqual(await opened(), [path], button);
    }
    assert.equal(readFileSync(join(anna, 'Foundation', '_profile.txt'), 'utf8').split('\n')[0],
                 '=== PROFILE: Anna ===');

    // Tags lead to the project and back to a character; a name of nothing does nothing.
    await session.click('#related-projects .tag[data-name="Night Shift"]');
    assert.deepEqual(await shown(session), { visible: ['project-detail-view'], title: 'Night Shift', tab: 'projekte' });
    const nightShift = join(root, 'Projects', 'Night Shift');
    assert.deepEqual(await loadedSources(session, '#project-shots-gallery'), picturesIn(join(nightShift, 'Shots')));
    assert.deepEqual(
      await session.execute(`return [...document.querySelectorAll('#project-videos-list .video-name')].map((v) => v.textContent).sort();`),
      readdirSync(join(nightShift, 'Videos')).sort());
    assert.deepEqual(await tagNames(session, '#project-persons-tags'), ['Vicki', 'Anna', 'Zoë', 'Niemand']);
    assert.deepEqual(await tagNames(session, '#project-locations-tags'), ['Harbour']);
    const projectButtons = [
      ['#open-project-folder-btn', nightShift],
      ['#project-detail-view .folder-btn[data-folder="project-shots"]', join(nightShift, 'Shots')],
      ['#project-detail-view .folder-btn[data-folder="project-videos"]', join(nightShift, 'Videos')],
    ];
    for (const [button, path] of projectButtons) {
      await session.click(button);
      assert.deepEqual(await opened(), [path], button);
    }
    // A video tile hands its file to the system's player.
    const [video] = readdirSync(join(nightShift, 'Videos')).sort();
    await session.click(`#project-videos-list .video-item[data-name=${cssString(video)}]`);
    assert.deepEqual(await opened(), [join(nightShift, 'Videos', video)]);
    await session.click('#project-persons-tags .tag[data-name="Niemand"]');
    assert.deepEqual(await shown(session), { visible: ['project-detail-view'], title: 'Night Shift', tab: 'projekte' });
    await session.click('#project-locations-tags .tag[data-name="Harbour"]');
    assert.deepEqual(await shown(session), { visible: ['detail-view'], title: 'Harbour', tab: 'orte' });

    // Back shows the grid as it was, not a new one.
    await session.execute(`window.lastGridCard = document.querySelector('#cards-container .card');`);
    await session.click('#detail-view .back-btn');
    assert.deepEqual(await shown(session), { visible: ['home-view'], title: null, tab: 'orte' });
    assert.equal(await session.execute(
      `return window.lastGridCard === document.querySelector('#cards-container .card');`), true);

    // A markup name is shown as text and its card still opens it.
    await session.click('.tab[data-tab="personen"]');
    const boldCard = await showCard(session, markupName);
    assert.deepEqual(await session.execute(`
      const card = document.querySelector(arguments[0]);
      return [card.querySelector('.card-title').textContent, card.querySelectorAll('b, i').length];`, [boldCard]),
    [markupName, 0]);
    await session.click(boldCard);
    assert.deepEqual(await shown(session), { visible: ['detail-view'], title: markupName, tab: 'personen' });
    assert.deepEqual(await session.execute(
      `return [document.getElementById('detail-prompt').textContent,
               document.querySelectorAll('#detail-view b, #detail-view i').length];`),
    ['<i>not markup</i>', 0]);

    // Refresh keeps the open page and brings in what appeared on disk.
    await session.click('#detail-view .back-btn');
    await session.click(await showCard(session, 'Anna'));
    mkdirSync(join(root, 'Characters', 'Neu Hier'));
    await session.click('#refresh-btn');
    assert.deepEqual(await shown(session), { visible: ['detail-view'], title: 'Anna', tab: 'personen' });
    // The grid behind it (drawn when it shows again) has the new item on the way back.
    await session.click('#detail-view .back-btn');
    await waitFor(async () => (await gridNames(session)).includes('Neu Hier'), { what: 'the refreshed grid' });

    // The root and category folder buttons.
    const headerButtons = [
      ['#open-root-folder-btn', root],
      ['.tab-folder-btn[data-folder="characters"]', join(root, 'Characters')],
      ['.tab-folder-btn[data-folder="locations"]', join(root, 'Locations')],
      ['.tab-folder-btn[data-folder="projects"]', join(root, 'Projects')],
    ];
    for (const [button, path] of headerButtons) {
      await session.click(button);
      assert.deepEqual(await opened(), [path], button);
    }
  }, { home, env });
});

test('German chosen in the settings is still German at the next start', limits, async (t) => {
  const { home, env } = setUp(t);
  const words = (session) => session.execute(`
    return [document.querySelector('.tab[data-tab="personen"]').textContent,
            document.getElementById('settings-modal-title').textContent];`);
  await withApp(t, async ({ session }) => {
    assert.deepEqual(await words(session), ['Characters', 'Settings']);
    await session.click('#settings-btn');
    // The select's popup is native, out of WebDriver's reach: pick as it would.
    await session.execute(`
      const select = document.getElementById('settings-language-select');
      select.value = 'de';
      select.dispatchEvent(new Event('change', { bubbles: true }));`);
    await waitFor(async () => (await words(session))[0] === 'Personen', { what: 'the page in German' });
    assert.deepEqual(await words(session), ['Personen', 'Einstellungen']);
  }, { home, env });
  await withApp(t, async ({ session }) => {
    assert.deepEqual(await words(session), ['Personen', 'Einstellungen']);
    await session.click('#settings-btn');
    assert.equal(await session.execute(`return document.getElementById('settings-language-select').value;`), 'de');
  }, { home, env });
});
