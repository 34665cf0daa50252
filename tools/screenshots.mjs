// node tools/screenshots.mjs [OUT_DIR]: pictures of the real window at 1200 × 800 on a sample
// library, for looking at. Run it on a display (tests/e2e/run-in-session.sh gives one).
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { App, makeTempDir, waitFor } from '../tests/e2e/webdriver.mjs';
import { mainWindowPicture } from '../tests/e2e/x11.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = join(here, '..', 'build');
const makeLibraryBinary =
  resolve(process.env.QUORIVANE_MAKE_LIBRARY ?? join(buildDir, 'quorivane-make-library'));
const outDir = resolve(process.argv[2] ?? join(buildDir, 'screenshots'));

const scratch = makeTempDir('quorivane-screenshots-');
const home = join(scratch, 'home');
const root = join(home, 'Library');
mkdirSync(home);

// Nothing real is opened.
const bin = join(scratch, 'bin');
mkdirSync(bin);
writeFileSync(join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n');
chmodSync(join(bin, 'xdg-open'), 0o755);
const env = { PATH: `${bin}:${process.env.PATH}` };

// The application whose window is shown.
let shown = null;

async function withWindow(body) {
  const app = await App.launch({ home, env });
  shown = app;
  try {
    await app.session.setWindowRect({ width: 1200, height: 800 });
    await body(app.session);
  } finally {
    await app.close();
  }
}

async function shoot(session, name) {
  // Transitions over, then two frames, so that what was just shown is painted.
  await waitFor(() => session.execute(
    `return document.getAnimations().every((animation) => animation.playState !== 'running');`),
  { timeout: 10_000, what: 'transitions to end' });
  await session.executeAsync(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  const file = join(outDir, `${name}.png`);
  writeFileSync(file, await mainWindowPicture(shown.pid));
  console.log(file);
}

// Waits until every picture that has a source in the visible part has loaded.
const picturesLoaded = (session) => waitFor(() => session.execute(`
  return [...document.images].filter((img) => img.getAttribute('src') && img.offsetParent !== null)
    .every((img) => img.complete);`), { timeout: 20_000, what: 'the pictures to load' });

try {
  mkdirSync(outDir, { recursive: true });

  await withWindow(async (session) => {
    await shoot(session, '1-welcome');
  });

  const made = spawnSync(makeLibraryBinary, [root, '--characters', '24', '--locations', '6', '--projects', '4'],
                         { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`quorivane-make-library failed: ${made.stderr}`);
  // Anna's angles as pictures of some size, for the lightbox (the sample pictures are 1 × 1).
  const angles = join(root, 'Characters', 'Anna', 'Angles');
  for (const [index, file] of readdirSync(angles).sort().entries()) {
    const colours = ['#fdb707-#13294b', '#13294b-#8a5cd6', '#8a5cd6-#fdb707'][index % 3];
    const drawn = spawnSync('convert', ['-size', '900x1200', `gradient:${colours}`, join(angles, file)]);
    if (drawn.status !== 0) throw new Error(`convert failed: ${drawn.stderr}`);
  }
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));

  await withWindow(async (session) => {
    await waitFor(() => session.execute(`
      const imgs = [...document.querySelectorAll('#cards-container img[data-src]')].slice(0, 8);
      return imgs.length > 0 && imgs.every((img) => img.getAttribute('src') && img.complete);`),
    { timeout: 20_000, what: 'the first card pictures' });
    await shoot(session, '2-characters');

    // The page keeps the scroll it was opened from; show item pages from their top.
    await session.click('#cards-container .card[data-name="Anna"]');
    await session.execute('window.scrollTo(0, 0);');
    await picturesLoaded(session);
    await shoot(session, '3-character');

    // A drag over the angles gallery, as the page marks it.
    await session.execute(`
      const gallery = document.getElementById('angles-gallery');
      gallery.classList.add('drag-over');
      gallery.scrollIntoView({ block: 'center' });`);
    await shoot(session, '6-drop-highlight');
    await session.execute(`
      document.getElementById('angles-gallery').classList.remove('drag-over');
      window.scrollTo(0, 0);`);

    await session.click('#edit-prompt-btn');
    await shoot(session, '7-edit-prompt');
    await session.click('#edit-prompt-modal .modal-close');

    await session.click('#angles-gallery .gallery-item[data-index="1"]');
    await picturesLoaded(session);
    await shoot(session, '8-lightbox');
    await session.click('#lightbox-close');

    await session.click('#related-projects .tag');
    await session.execute('window.scrollTo(0, 0);');
    await picturesLoaded(session);
    await shoot(session, '4-project');

    await session.click('#edit-project-persons-btn');
    await shoot(session, '9-edit-project');
    await session.click('#project-modal .modal-close');

    await session.click('.tab[data-tab="personen"]');
    await session.click('#cards-container [data-action="add"]');
    await session.execute(`document.getElementById('person-name').value = 'Mira';`);
    await shoot(session, '10-new-character');
    await session.click('#person-modal .modal-close');

    await session.click('#settings-btn');
    await session.execute(`
      const select = document.getElementById('settings-language-select');
      select.value = 'de';
      select.dispatchEvent(new Event('change', { bubbles: true }));`);
    await shoot(session, '5-settings-german');
  });
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
