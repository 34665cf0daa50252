// Drag and drop with other programs through the real X server: files dragged from a small
// GTK drag source onto the item pages are copied into the item's folders, and a gallery
// picture dragged onto a small GTK drop target arrives there as its file.
import assert from 'node:assert/strict';
import { execFile, spawn, spawnSync } from 'node:child_process';
import {
  copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import {
  assetUrl, makeTempDir, waitFor, waitForHeroPicture, withApp,
} from './webdriver.mjs';
import {
  elementPoints, moveMouse, screenPoint, waitForWindow,
} from './x11.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const built = (variable, name) => resolve(process.env[variable] ?? join(here, '..', '..', 'build', name));
const makeLibraryBinary = built('QUORIVANE_MAKE_LIBRARY', 'quorivane-make-library');
const dragSourceBinary = built('QUORIVANE_DRAG_SOURCE', 'tests/e2e/drag-source');
const dropTargetBinary = built('QUORIVANE_DROP_TARGET', 'tests/e2e/drop-target');
const limits = { timeout: 240_000 };
const run = promisify(execFile);

const xdotool = (...args) => run('xdotool', args, { timeout: 10_000 });

// One of the helper programs, stopped (by its own PID) when the test ends; `lines()` is what
// it has printed so far.
async function startHelper(t, binary, args) {
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, NO_AT_BRIDGE: '1' } });
  let output = '';
  let errors = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => { output += chunk; });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { errors += chunk; });
  t.after(() => child.kill());
  const helper = { lines: () => output.split('\n').filter(Boolean), errors: () => errors };
  await waitFor(() => {
    if (child.exitCode !== null) throw new Error(`${binary} ended: ${errors}`);
    return helper.lines().includes('ready');
  }, { timeout: 30_000, what: `${binary} to show its window` });
  return helper;
}

// Presses the left button at `from`, moves to `to` in small steps (the X drag protocol answers
// each position before it takes the next), waits for `arrived` and releases.
async function drag(from, to, arrived) {
  await xdotool('mousemove', '--sync', String(from.x), String(from.y));
  await xdotool('mousedown', '1');
  const steps = 24;
  for (let step = 1; step <= steps; ++step) {
    const x = Math.round(from.x + ((to.x - from.x) * step) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * step) / steps);
    await xdotool('mousemove', '--sync', String(x), String(y));
    await sleep(20);
  }
  try {
    // A last nudge or two on the spot, so the target sees the drag settle where it ends.
    await waitFor(async () => {
      await xdotool('mousemove', '--sync', String(to.x + 1), String(to.y));
      await xdotool('mousemove', '--sync', String(to.x), String(to.y));
      return arrived();
    }, { timeout: 15_000, interval: 100, what: 'the drag to arrive' });
  } finally {
    await xdotool('mouseup', '1');
  }
}

// HOME with a sample library saved as the root folder, and files to drop: two real PNG files
// (one with a space and a per cent sign in its name) and a PDF.
function setUp(t) {
  const dir = makeTempDir('quorivane-drops-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Library');
  const made = spawnSync(makeLibraryBinary, [root, '--characters', '2', '--locations', '1', '--projects', '1'],
                         { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));

  const incoming = join(dir, 'incoming');
  mkdirSync(incoming);
  const files = [join(incoming, 'logo drop.png'), join(incoming, 'notes.pdf'), join(incoming, '100% mascot.png')];
  copyFileSync(join(here, '..', '..', 'ui', 'logo.png'), files[0]);
  writeFileSync(files[1], '%PDF-1.4\n%%EOF\n');
  copyFileSync(join(here, '..', '..', 'ui', 'mascot.png'), files[2]);
  return { home, root, files, pictures: [files[0], files[2]] };
}

const names = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);

test('files dragged from another program are copied into the folder of the zone they land on', limits, async (t) => {
  const { home, root, files, pictures } = setUp(t);
  const source = await startHelper(t, dragSourceBinary, ['1500', '100', ...files]);
  const sourcePoint = { x: 1560, y: 160 };
  await withApp(t, async (app) => {
    const { session } = app;
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    // Which of the window's message and the page's drop event comes first, for the record.
    await session.execute(`
      window.dropOrder = [];
      window.addEventListener('quorivane-files-dropped', () => window.dropOrder.push('host'));
      document.addEventListener('drop', () => window.dropOrder.push('page'), true);`);
    const highlighted = (selector) => session.execute(
      'return document.querySelector(arguments[0]).classList.contains("drag-over");', [selector]);

    const cases = [
      ['personen', 'Vicki', '#angles-gallery', join(root, 'Characters', 'Vicki', 'Angles')],
      ['personen', 'Vicki', '#hero-section', join(root, 'Characters', 'Vicki', 'Foundation')],
      ['projekte', 'Night Shift', '#project-shots-gallery', join(root, 'Projects', 'Night Shift', 'Shots')],
    ];
    for (const [tab, name, zone, folder] of cases) {
      await session.click(`.tab[data-tab="${tab}"]`);
      await session.click(`#cards-container .card[data-name="${name}"]`);
      const before = names(folder);
      const dragsBefore = source.lines().filter((line) => line === 'drag-end').length;
      // The zone is highlighted while the drag is over it, and no longer after the drop.
      await drag(sourcePoint, await screenPoint(session, windowId, zone), () => highlighted(zone));
      await waitFor(() => source.lines().filter((line) => line === 'drag-end').length > dragsBefore,
                    { what: 'the drag to end' });

      // Only the two pictures are copied, byte for byte (each appears under its name once
      // complete).
      const expected = ['100% mascot.png', 'logo drop.png'];
      let added;
      await waitFor(() => {
        added = names(folder).filter((file) => !before.includes(file));
        return added.join('/') === expected.join('/');
      }, { what: `the pictures in ${folder}` }).catch((error) => {
        assert.deepEqual(added, expected, `${zone}: ${error.message}`);
      });
      for (const picture of pictures) {
        assert.deepEqual(readFileSync(join(folder, picture.split('/').pop())), readFileSync(picture));
      }
      assert.equal(await highlighted(zone), false, zone);

      // The page shows them without a refresh.
      if (zone !== '#hero-section') {
        const shown = pictures.map((picture) => assetUrl(join(folder, picture.split('/').pop())));
        await waitFor(() => session.execute(`
          const loaded = [...document.querySelectorAll(arguments[0] + ' img')]
            .filter((img) => img.complete && img.naturalWidth > 0).map((img) => img.dataset.original);
          return arguments[1].every((url) => loaded.includes(url));`, [zone, shown]),
        { timeout: 20_000, what: `the new pictures in ${zone}` });
      }
    }
    const order = await session.execute('return window.dropOrder;');
    t.diagnostic(`order of the window's message and the page's drop event: ${order.join(' ')}`);
    // The window hands each drop over exactly once.
    assert.equal(order.filter((event) => event === 'host').length, cases.length);
  }, { home });
});

test('a gallery picture dragged onto another program arrives as its file', limits, async (t) => {
  const { home, root } = setUp(t);
  const target = await startHelper(t, dropTargetBinary, ['1500', '400']);
  const angles = join(root, 'Characters', 'Vicki', 'Angles');
  // A name that a file URI must escape, and whose asset URL the page reads back into the path
  // (a literal "%41", "#", "?", a space, a non-ASCII letter).
  const picture = join(angles, 'a #1 100%41 ä?.png');
  copyFileSync(join(here, '..', '..', 'ui', 'logo.png'), picture);
  await withApp(t, async (app) => {
    const { session } = app;
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    await session.click('.tab[data-tab="personen"]');
    await session.click('#cards-container .card[data-name="Vicki"]');
    const tile = `#angles-gallery img[data-original="${assetUrl(picture)}"]`;
    // The drag's data is set as it starts, from the path the picture's asset URL names.
    await waitFor(() => session.execute(
      'const img = document.querySelector(arguments[0]); return Boolean(img?.complete && img.naturalWidth > 0);', [tile]),
    { what: 'the picture' });
    const from = await screenPoint(session, windowId, tile);
    await drag(from, { x: 1600, y: 500 }, () => target.lines().includes('over'));
    await waitFor(() => target.lines().includes('dropped'), { what: `the drop: ${target.errors()}` });

    const received = Object.fromEntries(target.lines().filter((line) => line.includes(' ')).map((line) => {
      const [type, data] = line.split(' ');
      return [type, Buffer.from(data, 'base64').toString('utf8')];
    }));
    const uris = received['text/uri-list'].split('\r\n').filter(Boolean);
    assert.deepEqual(uris, [`file://${picture.split('/').map(encodeURIComponent).join('/')}`]);
    assert.equal(fileURLToPath(uris[0]), picture);
    // GTK hands a "text/plain" without a charset as ASCII, other letters as \uXXXX.
    assert.equal(received['text/plain'], picture.replace(/[^\x00-\x7f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`));
    // The lightbox still opens on a click.
    await session.click(tile);
    assert.equal(await session.execute('return document.getElementById("lightbox").classList.contains("active");'), true);
  }, { home });
});

// The drop highlight as a person sees it while dragging from a file manager: the drag enters
// a zone, moves over its children, goes on to another zone and rests there. At each rest the
// page has taken the last position (WebKit then sends dragenter at the new element and
// dragleave at the one left, and nothing more until the pointer moves again), and exactly the
// zone under the pointer is highlighted. The drop lands in that zone's folder.
test('the drop highlight follows the drag across zones and stays while it rests', limits, async (t) => {
  const { home, root } = setUp(t);
  const vicki = join(root, 'Characters', 'Vicki');
  const incoming = join(home, 'route.png');
  copyFileSync(join(here, '..', '..', 'ui', 'logo.png'), incoming);
  // An older picture of the same name with other contents waits in the angles.
  mkdirSync(join(vicki, 'Angles'), { recursive: true });
  copyFileSync(join(here, '..', '..', 'ui', 'mascot.png'), join(vicki, 'Angles', 'route.png'));
  const source = await startHelper(t, dragSourceBinary, ['1500', '100', incoming]);
  const sourcePoint = { x: 1560, y: 160 };

  const tile = (n) => `#angles-gallery .gallery-item:nth-child(${n}) img`;
  const heading = '.gallery-section:has(#angles-gallery) .gallery-title';
  const [title, prompt] = ['#detail-title', '#detail-prompt'];
  // Each stop: [element, the zones highlighted while the drag rests there (if checked)].
  const routes = [
    {
      name: 'up through the angles to the prompt',
      stops: [[tile(1)], [tile(2), ['angles-gallery']], [heading, []], [title], [prompt, ['hero-section']]],
      folder: join(vicki, 'Foundation'),
      toast: /^1 picture imported$/,
    },
    {
      name: 'down from the prompt to a picture of the angles',
      stops: [[prompt], [title, ['hero-section']], [heading, []], [tile(1)], [tile(2), ['angles-gallery']]],
      folder: join(vicki, 'Angles'),
      toast: /^1 picture imported; 1 older picture of the same name moved to the trash$/,
    },
    {
      name: 'into the angles and out of the window again',
      stops: [[tile(1)], [tile(2), ['angles-gallery']]],
      folder: null,
    },
  ];

  await withApp(t, async (app) => {
    const { session } = app;
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    await session.click('.tab[data-tab="personen"]');
    await session.click('#cards-container .card[data-name="Vicki"]');
    await waitFor(() => session.execute(
      'return document.querySelectorAll(arguments[0]).length >= 2;', ['#angles-gallery .gallery-item img']),
    { what: 'two pictures in the angles gallery' });
    // The last drag position the page has taken, and the zones highlighted.
    await session.execute(`
      window.dragSeen = null;
      for (const type of ['dragenter', 'dragover', 'dragleave']) {
        document.addEventListener(type, (event) => { window.dragSeen = { x: event.clientX, y: event.clientY }; }, true);
      }`);
    const taken = (client) => waitFor(() => session.execute(`
      const seen = window.dragSeen;
      return Boolean(seen) && Math.abs(seen.x - arguments[0]) <= 1 && Math.abs(seen.y - arguments[1]) <= 1;`,
    [client.x, client.y]), { timeout: 15_000, what: `the page to take the drag at ${client.x},${client.y}` });
    const highlighted = () => session.execute(
      'return [...document.querySelectorAll(".drag-over")].map((element) => element.id);');
    const stepsTo = async (from, to, steps = 24) => {
      for (let step = 1; step <= steps; ++step) {
        await moveMouse({
          x: Math.round(from.x + ((to.x - from.x) * step) / steps),
          y: Math.round(from.y + ((to.y - from.y) * step) / steps),
        });
        await sleep(20);
      }
    };
    const drags = () => source.lines().filter((line) => line === 'drag-end').length;

    for (const route of routes) {
      // The title at the top: the prompt and the angles gallery below it are all in view.
      await waitForHeroPicture(session);
      const points = await elementPoints(session, windowId, route.stops.map(([selector]) => selector),
                                         'document.getElementById("detail-title").scrollIntoView({ block: "start" })');
      const folders = ['Foundation', 'Angles', 'Shots'].map((folder) => join(vicki, folder));
      const everything = () => folders.map(names);
      const before = route.folder ? names(route.folder) : [];
      const untouched = everything();
      const dragsBefore = drags();
      // The note of an earlier drop is not this one's; the page drawn before this drop is
      // marked, to see it drawn afresh after it (the galleries keep their tiles when drawn
      // again; the list of projects is made anew).
      await session.execute(`
        document.getElementById('toast').textContent = '';
        document.querySelector('#related-projects > *').dataset.beforeDrop = 'yes';`);
      await moveMouse(sourcePoint);
      await xdotool('mousedown', '1');
      try {
        await stepsTo(sourcePoint, points[0].screen);
        await taken(points[0].client);
        for (const [index, [selector, expected]] of route.stops.entries()) {
          // From one stop to the next in one move: the page sees the drag leave one element
          // of the page for another, and then it rests.
          if (index > 0) {
            await moveMouse(points[index].screen);
            await taken(points[index].client);
          }
          if (expected) assert.deepEqual(await highlighted(), expected, `${route.name}: resting on ${selector}`);
        }
        const last = points.at(-1);
        if (route.folder) {
          // A small move within the element, so the drop comes after an answered position.
          await moveMouse({ x: last.screen.x + 1, y: last.screen.y });
          await taken({ x: last.client.x + 1, y: last.client.y });
        } else {
          // Out of the window, the button still held: no zone is highlighted any more.
          await stepsTo(last.screen, sourcePoint);
          await waitFor(async () => (await highlighted()).length === 0,
                        { what: `${route.name}: the highlight to go with the drag` });
        }
      } finally {
        await xdotool('mouseup', '1');
      }
      await waitFor(() => drags() > dragsBefore, { what: `${route.name}: the drag to end` });
      await waitFor(async () => (await highlighted()).length === 0, { what: `${route.name}: no highlight left` });
      if (!route.folder) {
        assert.deepEqual(everything(), untouched, `${route.name}: nothing copied`);
        continue;
      }

      await waitFor(() => names(route.folder).includes('route.png') &&
                          readFileSync(join(route.folder, 'route.png')).equals(readFileSync(incoming)),
      { what: `${route.name}: the picture in ${route.folder}` });
      const toast = await waitFor(() => session.execute(`
        const toast = document.getElementById('toast');
        return (toast.classList.contains('active') && toast.textContent) || null;`), { what: 'the note of the import' });
      assert.match(toast, route.toast, route.name);
      // Once the import has answered: until then its hidden mark is in the folder too.
      assert.deepEqual(names(route.folder).filter((file) => !before.includes(file)),
                       before.includes('route.png') ? [] : ['route.png']);
      await waitFor(() => session.execute(
        'return !document.querySelector("#related-projects > *").dataset.beforeDrop;'), { what: 'the page drawn afresh' });
      assert.equal(await session.execute('return document.getElementById("toast").getAttribute("role");'), 'status');
    }
  }, { home });
});
