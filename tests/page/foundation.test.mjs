// An item's Foundation pictures: the banner (the first of them) opens the lightbox over all of
// them, and the item page shows them all as a gallery that takes drops, like Angles and Shots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, settle, callsOf, browserForFile, assetUnder } from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/lib';
const asset = assetUnder(root);
const foundation = ['front.png', 'side.png', 'back.png'].map((file) => asset(`Characters/Mira Stern/Foundation/${file}`));
const mira = {
  name: 'Mira', shortPrompt: '', heroImage: foundation[0], angles: [asset('Characters/Mira Stern/Angles/a.png')], shots: [],
  foundation, changed: 1, folder: 'Mira Stern',
};
// An older host's record: the banner alone, no list.
const tom = { name: 'Tom', shortPrompt: '', heroImage: asset('Characters/Tom/Foundation/t.png'), angles: [], shots: [] };
const ida = { name: 'Ida', shortPrompt: '', heroImage: null, angles: [], shots: [], foundation: [], changed: 0, folder: 'Ida' };

async function open(t) {
  const opened = await browser.open({
    bridge: {
      get_root_folder: ok(root), scan_structure: ok({ personen: [mira, tom, ida], orte: [], projekte: [] }),
      get_file_path: ok(`${root}/x.png`), copy_files_to_folder: ok(1),
    },
  });
  t.after(() => opened.close());
  return opened;
}

const tiles = (page) => page.$$eval('#foundation-gallery img', (images) => images.map((img) => img.dataset.original));
const lightboxPicture = (page) => page.getAttribute('#lightbox-image', 'src');

test('the banner opens the lightbox over every Foundation picture; the gallery shows them all', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  await page.click('#cards-container [data-folder="Mira Stern"]');
  assert.deepEqual(await tiles(page), foundation);
  assert.equal(await page.getAttribute('#detail-hero-image', 'src'), foundation[0]);

  await page.click('#detail-hero-image');
  await page.locator('#lightbox.active').waitFor();
  assert.equal(await lightboxPicture(page), foundation[0]);
  // [key, picture shown after it]: through the Foundation pictures, not past their end.
  for (const [key, shown] of [['ArrowRight', 1], ['ArrowRight', 2], ['ArrowRight', 2], ['ArrowLeft', 1]]) {
    await page.keyboard.press(key);
    assert.equal(await lightboxPicture(page), foundation[shown], key);
  }
  await page.keyboard.press('Escape');

  // A tile of the gallery opens on its own picture.
  await page.click('#foundation-gallery .gallery-item[data-index="2"]');
  assert.equal(await lightboxPicture(page), foundation[2]);
  await page.keyboard.press('Escape');

  // [item, gallery's tiles, banner shown]: an older host's record has its banner as its one
  // Foundation picture; an item without any says the gallery takes drops.
  for (const [folder, shown, banner] of [['Tom', [tom.heroImage], true], ['Ida', [], false]]) {
    await page.click('#detail-view .back-btn');
    await page.click(`#cards-container [data-folder="${folder}"]`);
    assert.deepEqual(await tiles(page), shown, folder);
    assert.equal(await page.locator('#detail-hero-image').isVisible(), banner, folder);
  }
  assert.equal(await page.textContent('#foundation-gallery'), 'No images yet: drop pictures here');
  assert.deepEqual(opened.errors, []);
});

test('pictures dropped on the Foundation gallery go into the item\'s Foundation folder', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  await page.click('#cards-container [data-folder="Mira Stern"]');
  await page.evaluate(() => {
    const zone = document.getElementById('foundation-gallery');
    zone.scrollIntoView({ block: 'center' });
    zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true }));
    const box = zone.getBoundingClientRect();
    window.dispatchEvent(new CustomEvent('quorivane-files-dropped', {
      detail: { files: [{ path: '/in/neu.png', name: 'neu.png', type: 'image/png' }], x: box.left + box.width / 2, y: box.top + box.height / 2 },
    }));
  });
  assert.deepEqual((await callsOf(opened, 'copy_files_to_folder'))[0].args,
                   { files: ['/in/neu.png'], targetFolder: `${root}/Characters/Mira Stern/Foundation`, report: true });
  await settle(page);
});
