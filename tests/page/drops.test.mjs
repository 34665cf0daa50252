// Dropping pictures on the item pages and dragging gallery pictures out: which files are kept,
// where they are copied, what a failed copy shows, and the page without the bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, fail, settle, callsOf, pageLogs, browserForFile, assetUnder } from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/Bilder lib';
const asset = assetUnder(root);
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

// Drags over `zone` until it lights up, leaving it highlighted.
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
    assert.deepEqual(copies[index].args, { files: kept, targetFolder, report: true }, `${name} ${zone}`);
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
  assert.deepEqual((await calls()).filter((call) => call.command === 'copy_files_to_folder'), []);
  assert.deepEqual(opened.alerts, []);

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
  await page.locator(`#angles-gallery img[data-original="${added}"]`).waitFor();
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

test('gallery pictures are dragged out as their files, read from their URLs, or as nothing', async (t) => {
  const path = `${root}/Characters/Vera/Angles/a #1 100%.png`;
  // [the tile's picture, what its drag offers]: an asset URL names its file; a picture that
  // is not a file of the host's (the sample library's), or whose URL names no UTF-8 path,
  // is dragged as nothing.
  const cases = [
    [asset('Characters/Vera/Angles/a #1 100%.png'), {
      offered: ['text/uri-list', 'text/plain'],
      uris: 'file:///home/u/Bilder%20lib/Characters/Vera/Angles/a%20%231%20100%25.png',
      text: path,
    }],
    ['samples/vera.png', { offered: [], uris: '', text: '' }],
    ['asset://localhost/%2Fx%2F%FF.png', { offered: [], uris: '', text: '' }],
  ];
  const angles = cases.map(([url]) => url);
  const opened = await open(t, { scan_structure: ok({ ...library, personen: [{ ...vera, angles }] }) });
  const { page } = opened;
  await showItem(page, 'personen', 'Vera');
  for (const [index, [url, expected]] of cases.entries()) {
    const dragged = await page.evaluate((at) => {
      const data = new DataTransfer();
      document.querySelector(`#angles-gallery .gallery-item[data-index="${at}"] img[draggable="true"]`).dispatchEvent(
        new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: data }));
      const offered = [...data.types].filter((type) => type === 'text/uri-list' || type === 'text/plain');
      return { offered, uris: data.getData('text/uri-list'), text: data.getData('text/plain') };
    }, index);
    assert.deepEqual(dragged, expected, url);
  }
  // Nothing is asked of the host for a drag, before it or during it.
  await settle(page);
  assert.deepEqual((await opened.calls()).filter((call) => call.command === 'get_file_path'), []);
  assert.deepEqual(pageLogs(opened), []);
});

test('without the bridge a drop of files is filtered, and copies nothing', async (t) => {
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
  assert.deepEqual(opened.alerts, []);
  assert.equal(await page.locator('.drag-over').count(), 0);
  await domDrop([['doc.pdf', 'application/pdf'], ['a.JPG', '']]);
  // The sample library takes no pictures, and says so.
  assert.deepEqual(opened.alerts, ['This is sample data: nothing is opened or written on disk.']);
  // Nothing can be dropped without the host: the empty gallery does not ask for it.
  assert.equal((await page.textContent('#shots-gallery')).trim(), 'No images available');
  assert.equal(await page.textContent('#toast'), '');
  assert.deepEqual(errors, []);
});

// The events of a drag as WebKit sends them: moving onto another element fires dragenter
// there, then dragleave at the element left (neither naming the other), and no dragover until
// the pointer moves again; leaving the window fires dragleave at the element last entered.
test('the drop highlight is on exactly while the drag is over a zone, through its children', async (t) => {
  const { page } = await open(t);
  await showItem(page, 'personen', 'Vera');
  await dragOver(page, '#angles-gallery');
  const tile = '#angles-gallery .gallery-item';
  const picture = `${tile} img`;
  const heading = '.gallery-section:has(#angles-gallery) .gallery-title';
  const steps = [
    ['dragenter', '.main-content', []],
    ['dragover', '.main-content', []],
    // Into the angles gallery, through a tile and its picture.
    ['dragenter', tile, ['angles-gallery']],
    ['dragleave', '.main-content', ['angles-gallery']],
    ['dragover', tile, ['angles-gallery']],
    ['dragenter', picture, ['angles-gallery']],
    ['dragleave', tile, ['angles-gallery']],
    // Up over its heading, which is no zone.
    ['dragenter', heading, []],
    ['dragleave', picture, []],
    ['dragover', heading, []],
    // Into the hero section and on through its title to the prompt, where it rests.
    ['dragenter', '#detail-title', ['hero-section']],
    ['dragleave', heading, ['hero-section']],
    ['dragenter', '#detail-prompt', ['hero-section']],
    ['dragleave', '#detail-title', ['hero-section']],
    // Out of the window.
    ['dragleave', '#detail-prompt', []],
    // Back in, then a drop; back in again, then the end of a drag begun on the page.
    ['dragenter', picture, ['angles-gallery']],
    ['drop', picture, []],
    ['dragenter', '#detail-prompt', ['hero-section']],
    ['dragend', picture, []],
  ];
  for (const [index, [type, target, highlighted]] of steps.entries()) {
    const shown = await page.evaluate(([eventType, selector]) => {
      document.querySelector(selector).dispatchEvent(
        new DragEvent(eventType, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
      return [...document.querySelectorAll('.drag-over')].map((element) => element.id);
    }, [type, target]);
    assert.deepEqual(shown, highlighted, `step ${index + 1}: ${type} at ${target}`);
  }
});

test('a drop says how many pictures came in, and what became of older ones of the same name', async (t) => {
  const cases = [
    ['en', 1, '1 picture imported'],
    ['en', 3, '3 pictures imported'],
    ['en', 0, '0 pictures imported'],
    ['en', { copied: 2, trashed: 1, keptBeside: 0 },
      '2 pictures imported; 1 older picture of the same name moved to the trash'],
    ['en', { copied: 3, trashed: 2, keptBeside: 1 },
      '3 pictures imported; 2 older pictures of the same name moved to the trash; ' +
      '1 picture kept under a new name beside an older one of the same name'],
    ['en', { copied: 2, trashed: 0, keptBeside: 2 },
      '2 pictures imported; 2 pictures kept under new names beside older ones of the same name'],
    ['de', 1, '1 Bild importiert'],
    ['de', { copied: 4, trashed: 1, keptBeside: 2 },
      '4 Bilder importiert; 1 aelteres Bild gleichen Namens in den Papierkorb verschoben; ' +
      '2 Bilder unter neuen Namen neben aelteren gleichen Namens abgelegt'],
    ['de', { copied: 2, trashed: 3, keptBeside: 1 },
      '2 Bilder importiert; 3 aeltere Bilder gleichen Namens in den Papierkorb verschoben; ' +
      '1 Bild unter neuem Namen neben einem aelteren gleichen Namens abgelegt'],
  ];
  for (const language of ['en', 'de']) {
    const opened = await browser.open({
      language,
      bridge: { get_root_folder: ok(root), scan_structure: ok(library) },
    });
    t.after(() => opened.close());
    const { page, answer, alerts } = opened;
    await showItem(page, 'personen', 'Vera');
    const toast = page.locator('#toast');
    assert.equal(await toast.getAttribute('role'), 'status');
    assert.equal(await toast.getAttribute('aria-live'), 'polite');
    for (const [, answered, text] of cases.filter(([lang]) => lang === language)) {
      await answer('copy_files_to_folder', ok(answered));
      await hostDrop(page, '#angles-gallery', [file('b.png', 'image/png')]);
      await page.waitForFunction((expected) => {
        const shown = document.querySelector('#toast');
        return shown.classList.contains('active') && shown.textContent === expected;
      }, text).catch(async () => assert.equal(await toast.textContent(), text, JSON.stringify(answered)));
      assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    }
    // It goes by itself, emptied; no message was needed.
    await page.locator('#toast:not(.active)').waitFor({ state: 'attached' });
    await page.waitForFunction(() => document.querySelector('#toast').textContent === '');
    assert.deepEqual(alerts, []);
  }
});

test('an empty gallery that takes drops says how to fill it', async (t) => {
  for (const [language, text] of [['en', 'No images yet: drop pictures here'], ['de', 'Noch keine Bilder: Bilder hierher ziehen']]) {
    const opened = await browser.open({
      language,
      bridge: { get_root_folder: ok(root), scan_structure: ok(library) },
    });
    t.after(() => opened.close());
    const { page } = opened;
    await showItem(page, 'personen', 'Vera');
    assert.equal((await page.textContent('#shots-gallery')).trim(), text);
    await showItem(page, 'projekte', 'Pilot');
    assert.equal((await page.textContent('#project-shots-gallery')).trim(), text);
    // The videos list takes no drops.
    assert.notEqual((await page.textContent('#project-videos-list')).trim(), text);
  }
});
