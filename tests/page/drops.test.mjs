// Dropping pictures on the item pages and dragging gallery pictures out: which files are kept,
// where they are copied, what a failed copy shows, and the page without the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, ok, fail, settle, callsOf, consoleHas } from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(() => browser?.close());

const root = '/home/u/Bilder lib';
const asset = (path) => `asset://localhost/${encodeURIComponent(`${root}/${path}`)}`;
const vera = {
  name: 'Vera', shortPrompt: '', heroImage: null, angles: [asset('Characters/Vera/Angles/a.png')], shots: [],
};
const library = {
  personen: [vera],
  orte: [{ name: 'Hafen', shortPrompt: '', heroImage: null, angles: [], shots: [] }],
  projekte: [{ name: 'Pilot', personen: [], orte: [], shots: [], videos: [] }],
};

async function open(t, answers = {}) {
  const opened = await browser.open({
    bridge: {
      get_root_folder: ok(root), scan_structure: ok(library), copy_files_to_folder: ok(1), ...answers,
    },
  });
  t.after(() => opened.close());
  return opened;
}

async function showItem(page, tab, name) {
  await page.click(`[data-tab="${tab}"]`);
  await page.click(`#cards-container [data-name="${name}"]`);
}

// Waits until `zone` is a drop zone (they are installed shortly after start-up), leaving it
// highlighted as under a drag.
function dragOver(page, zone) {
  return page.waitForFunction((selector) => {
    const element = document.querySelector(selector);
    element.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true }));
    return element.classList.contains('drag-over');
  }, zone);
}

// A drop as the window reports it: the files with their paths and types, at the zone's centre.
async function hostDrop(page, zone, files) {
  await dragOver(page, zone);
  await page.evaluate(([selector, dropped]) => {
    const zone = document.querySelector(selector);
    zone.scrollIntoView({ block: 'center' });
    const box = zone.getBoundingClientRect();
    window.dispatchEvent(new CustomEvent('quorivane-files-dropped', {
      detail: { files: dropped, x: box.left + box.width / 2, y: box.top + box.height / 2 },
    }));
  }, [zone, files]);
}

const file = (name, type) => ({ path: `/media/in/${name}`, name, type });

test('a drop copies only the pictures, in drop order, into the folder of its zone and item', async (t) => {
  const opened = await open(t);
  const { page, calls } = opened;
  const mixed = [
    file('a.JPG', ''), file('scan', 'image/tiff'), file('doc.pdf', 'application/pdf'),
    file('b.png', 'image/png'), file('c.WebP', ''), file('notes.txt', 'text/plain'),
  ];
  const kept = ['/media/in/a.JPG', '/media/in/scan', '/media/in/b.png', '/media/in/c.WebP'];
  const cases = [
    ['personen', 'Vera', '#hero-section', `${root}/Characters/Vera/Foundation`],
    ['personen', 'Vera', '#angles-gallery', `${root}/Characters/Vera/Angles`],
    ['personen', 'Vera', '#shots-gallery', `${root}/Characters/Vera/Shots`],
    ['orte', 'Hafen', '#hero-section', `${root}/Locations/Hafen/Foundation`],
    ['projekte', 'Pilot', '#project-shots-gallery', `${root}/Projects/Pilot/Shots`],
  ];
  for (const [index, [tab, name, zone, targetFolder]] of cases.entries()) {
    await showItem(page, tab, name);
    await hostDrop(page, zone, mixed);
    const copies = await callsOf(opened, 'copy_files_to_folder', index + 1);
    assert.deepEqual(copies[index].args, { files: kept, targetFolder }, `${name} ${zone}`);
    await settle(page);
    assert.equal(await page.locator('.drag-over').count(), 0);
  }
  // Every copy was followed by a scan.
  assert.equal((await calls()).filter((call) => call.command === 'scan_structure').length, 1 + cases.length);
});

test('after a copy the item page shows the new pictures; a drop of no picture copies nothing', async (t) => {
  const opened = await open(t);
  const { page, calls, answer } = opened;
  await showItem(page, 'personen', 'Vera');
  await hostDrop(page, '#angles-gallery', [file('doc.pdf', 'application/pdf'), file('clip.mp4', 'video/mp4')]);
  await settle(page);
  assert.equal(consoleHas(opened, 'No image files dropped'), true);

  const added = asset('Characters/Vera/Angles/b.png');
  await answer('scan_structure', ok({ ...library, personen: [{ ...vera, angles: [...vera.angles, added] }] }));
  // The page's own drop event may come first; the copy waits for the window's paths.
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(['x'], 'b.png', { type: 'image/png' }));
    document.querySelector('#angles-gallery').dispatchEvent(
      new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
  });
  await settle(page);
  await hostDrop(page, '#angles-gallery', [file('b.png', 'image/png')]);
  await page.locator(`#angles-gallery img[src="${added}"]`).waitFor();
  assert.equal((await calls()).filter((call) => call.command === 'copy_files_to_folder').length, 1);
});

test('a failed copy shows its error and reloads nothing', async (t) => {
  const opened = await open(t, { copy_files_to_folder: fail('Permission denied (os error 13)') });
  const { page, alerts, calls } = opened;
  await showItem(page, 'personen', 'Vera');
  await hostDrop(page, '#shots-gallery', [file('b.png', 'image/png')]);
  await callsOf(opened, 'copy_files_to_folder');
  await settle(page);
  assert.deepEqual(alerts, ['Error copying files: Permission denied (os error 13)']);
  assert.equal((await calls()).filter((call) => call.command === 'scan_structure').length, 1);
});

test('gallery pictures are dragged out as their files, or as nothing when the path is unknown', async (t) => {
  const path = `${root}/Characters/Vera/Angles/a #1 100%.png`;
  const opened = await open(t, { get_file_path: ok(path) });
  const { page, answer } = opened;
  const dragStart = () => page.evaluate(() => {
    const data = new DataTransfer();
    document.querySelector('#angles-gallery img').dispatchEvent(
      new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: data }));
    const offered = [...data.types].filter((type) => type === 'text/uri-list' || type === 'text/plain');
    return { offered, uris: data.getData('text/uri-list'), text: data.getData('text/plain') };
  });
  await showItem(page, 'personen', 'Vera');
  await page.locator('#angles-gallery img[draggable="true"][data-file-path]').waitFor();
  assert.deepEqual(await dragStart(), {
    offered: ['text/uri-list', 'text/plain'],
    uris: 'file:///home/u/Bilder%20lib/Characters/Vera/Angles/a%20%231%20100%25.png',
    text: path,
  });

  await answer('get_file_path', fail('not a local file'));
  await page.click('.back-btn >> visible=true');
  await showItem(page, 'personen', 'Vera');
  await page.waitForFunction(() => !document.querySelector('#angles-gallery img').dataset.filePath);
  await settle(page);
  assert.equal(consoleHas(opened, 'not a local file'), true);
  assert.deepEqual(await dragStart(), { offered: [], uris: '', text: '' });
});

test('without the bridge a drop of files is filtered and logged, and copies nothing', async (t) => {
  const opened = await browser.open();
  t.after(() => opened.close());
  const { page, errors } = opened;
  await showItem(page, 'personen', 'Vicki');
  const domDrop = (names) => page.evaluate((dropped) => {
    const data = new DataTransfer();
    for (const [name, type] of dropped) data.items.add(new File(['x'], name, { type }));
    document.querySelector('#angles-gallery').dispatchEvent(
      new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
  }, names);

  await dragOver(page, '#angles-gallery');
  await domDrop([['doc.pdf', 'application/pdf']]);
  assert.equal(consoleHas(opened, 'No image files dropped'), true);
  assert.equal(await page.locator('.drag-over').count(), 0);
  await domDrop([['doc.pdf', 'application/pdf'], ['a.JPG', '']]);
  assert.equal(consoleHas(opened, 'Cannot drop files: no current item or no host'), true);

  // The highlight stays while the drag moves onto the zone's own elements, and goes when it
  // leaves the zone.
  await dragOver(page, '#hero-section');
  const leave = (target) => page.evaluate((selector) => {
    const zone = document.querySelector('#hero-section');
    zone.dispatchEvent(new DragEvent('dragleave', {
      bubbles: true, relatedTarget: selector ? document.querySelector(selector) : null,
    }));
    return zone.classList.contains('drag-over');
  }, target);
  assert.equal(await leave('#detail-title'), true);
  assert.equal(await leave(null), false);
  assert.deepEqual(errors, []);
});
