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

import { assetUrl, makeTempDir, waitFor, withApp } from './webdriver.mjs';
import { waitForWindow } from './x11.mjs';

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

// The screen point at the middle of a page element, scrolled into view first.
async function screenPoint(session, windowId, selector) {
  const box = await session.execute(`
    const element = document.querySelector(arguments[0]);
    element.scrollIntoView({ block: 'center' });
    const box = element.getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`, [selector]);
  const { stdout } = await run('xwininfo', ['-id', windowId]);
  const origin = {
    x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(stdout)[1]),
    y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(stdout)[1]),
  };
  return { x: Math.round(origin.x + box.x), y: Math.round(origin.y + box.y) };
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
            .filter((img) => img.complete && img.naturalWidth > 0).map((img) => img.getAttribute('src'));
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
  // A name that a file URI must escape.
  const picture = join(angles, 'a #1 100%.png');
  copyFileSync(join(here, '..', '..', 'ui', 'logo.png'), picture);
  await withApp(t, async (app) => {
    const { session } = app;
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    await session.click('.tab[data-tab="personen"]');
    await session.click('#cards-container .card[data-name="Vicki"]');
    const tile = `#angles-gallery img[src="${assetUrl(picture)}"]`;
    // The drag's data is set as it starts, from the path asked for when the gallery was drawn.
    await waitFor(() => session.execute(
      'const img = document.querySelector(arguments[0]); return Boolean(img?.complete && img.dataset.filePath);', [tile]),
    { what: 'the picture and its path' });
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
    assert.equal(received['text/plain'], picture);
    // The lightbox still opens on a click.
    await session.click(tile);
    assert.equal(await session.execute('return document.getElementById("lightbox").classList.contains("active");'), true);
  }, { home });
});
