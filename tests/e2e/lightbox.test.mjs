// The lightbox's information panel in the real window: a picture carrying a generator's
// parameters text, opened with a real click, the panel with a real "i", the prompt copied to
// the X clipboard and made the character's short prompt on disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { withTexts } from './png-texts.mjs';
import { catchMessages, makeTempDir, metaText, waitFor, withApp } from './webdriver.mjs';
import { clickAt, focus, pressKeys, screenPoint, waitForWindow } from './x11.mjs';

const limits = { timeout: 240_000 };

// A grey PNG picture of width × height pixels carrying `texts` ([keyword, text]) as tEXt
// chunks.
function png(width, height, texts) {
  const drawn = execFileSync('convert', ['-size', `${width}x${height}`, 'xc:gray', '-strip', 'png:-']);
  return withTexts(drawn, texts);
}

const prompt = 'a red fox in the snow, café light,\nsoft focus';
const parameters = `${prompt}\nNegative prompt: blurry, lowres\n` +
  'Steps: 24, Sampler: DPM++ 2M Karras, CFG scale: 6.5, Seed: 9007199254740993, Size: 64x48, Model: fox_v2';

// HOME with a library of one character, "Mira", whose angles are a picture with generation
// data and one without.
function setUp(t) {
  const dir = makeTempDir('quorivane-lightbox-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  const mira = join(root, 'Characters', 'Mira');
  for (const folder of ['Foundation', 'Angles', 'Shots']) mkdirSync(join(mira, folder), { recursive: true });
  for (const category of ['Locations', 'Projects']) mkdirSync(join(root, category), { recursive: true });
  writeFileSync(join(mira, '_meta.json'), metaText('Mira', 'rote Jacke', [], []));
  writeFileSync(join(mira, 'Angles', 'a fox.png'), png(64, 48, [['parameters', parameters]]));
  writeFileSync(join(mira, 'Angles', 'b plain.png'), png(32, 32, []));
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  return { home, mira };
}

const clipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });

test('the information panel shows a picture\'s prompt and seed, copies it and makes it the short prompt', limits, async (t) => {
  const { home, mira } = setUp(t);
  await withApp(t, async (app) => {
    const { session } = app;
    await catchMessages(session);
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    // There is no window manager to give the window the keyboard.
    await focus(windowId);
    const click = async (selector) => clickAt(await screenPoint(session, windowId, selector));
    const field = (key) => session.execute(
      'return document.querySelector(`#lightbox-info [data-field="${arguments[0]}"]`)?.textContent ?? null;', [key]);
    const lightboxOpen = () => session.execute(`
      const lightbox = document.getElementById('lightbox');
      return lightbox.classList.contains('active') && lightbox.getAnimations({ subtree: true }).length === 0;`);
    const panelOpen = () => session.execute(
      'return document.getElementById("lightbox-info").getClientRects().length > 0;');

    await click('#cards-container .card[data-name="Mira"]');
    await waitFor(() => session.execute('return document.querySelectorAll("#angles-gallery img").length === 2;'),
                  { what: 'the gallery' });
    await click('#angles-gallery .gallery-item[data-index="0"]');
    await waitFor(lightboxOpen, { what: 'the lightbox to open' });
    assert.equal(await panelOpen(), false);

    await pressKeys('i');
    await waitFor(async () => (await field('infoSeed')) === '9007199254740993', { what: 'the panel to show the seed' });
    assert.equal(await panelOpen(), true);
    assert.deepEqual([await field('infoPrompt'), await field('infoNegativePrompt'), await field('infoModel'),
      await field('infoSteps'), await field('infoCfgScale'), await field('infoSize'), await field('infoGenerator')],
    [prompt, 'blurry, lowres', 'fox_v2', '24', '6.5', '64 × 48', 'AUTOMATIC1111']);

    // Copy prompt puts it on the system clipboard, and says so.
    await click('#lightbox-copy-prompt');
    await waitFor(() => clipboard() === prompt || undefined, { what: 'the prompt on the clipboard' });
    assert.equal(await session.execute('return document.getElementById("toast").textContent;'), 'Copied!');

    // The next picture holds no generation data; the panel stays open for it.
    await pressKeys('Right');
    await waitFor(async () => (await session.execute(
      'return document.getElementById("lightbox-info-note").textContent;')) === 'No generation data in this picture',
    { what: 'the panel of the plain picture' });
    assert.equal(await field('infoSize'), '32 × 32');
    await pressKeys('Left');
    await waitFor(async () => (await field('infoPrompt')) === prompt, { what: 'the first picture again' });

    // Use as short prompt asks first (Mira has one), Return right after says yes; the record
    // is written and the page behind shows it.
    await click('#lightbox-use-prompt');
    await pressKeys('Return');
    await waitFor(() => readFileSync(join(mira, '_meta.json'), 'utf8') === metaText('Mira', prompt, [], []),
                  { what: 'the short prompt in _meta.json' });
    await pressKeys('Escape');
    await waitFor(async () => !(await session.execute(
      'return document.getElementById("lightbox").classList.contains("active");')), { what: 'the lightbox to close' });
    assert.equal(await session.execute('return document.getElementById("detail-prompt").textContent;'), prompt);
    // It was asked, and the question is gone.
    assert.deepEqual(await session.execute(
      'return [document.getElementById("confirm-quote").textContent, document.getElementById("confirm-modal").classList.contains("active")];'),
    ['rote Jacke', false]);
    assert.deepEqual(await session.execute('return window.messages;'), []);
  }, { home });
});
