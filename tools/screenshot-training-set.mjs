// node tools/screenshot-training-set.mjs [OUT_FILE]: a picture of the real window at 1200 × 800
// with the training-set export dialog after an export of a character's drawn pictures; for the
// README (docs/training-set.png, made smaller with pngquant). Run it on a display
// (tests/e2e/run-in-session.sh gives one).
import { rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  App, fakeOpener, makeTempDir, waitFor, waitForHeroPicture, waitOpen,
} from '../tests/e2e/webdriver.mjs';
import { drawPicture, makeVickiLibrary, savePaintedWindow } from './screenshot-support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const outFile = resolve(process.argv[2] ?? join(here, '..', 'build', 'screenshots', 'training-set.png'));

// Pictures drawn in the palette's gold and navy: [folder, file, ImageMagick drawing].
const pictures = [
  ['Foundation', 'portrait.png', ['radial-gradient:#fdb707-#10264f', '-swirl', '120']],
  ['Angles', 'left.png', ['gradient:#fdb707-#10264f', '-swirl', '200']],
  ['Angles', 'right.png', ['gradient:#10264f-#fdb707', '-swirl', '-200']],
  ['Angles', 'back.png', ['radial-gradient:#10264f-#fdb707', '-swirl', '60']],
];

const scratch = makeTempDir('quorivane-screenshot-');
// The export goes to a folder with a short path to show, on the library's file system.
const target = makeTempDir('Training-');
try {
  const home = join(scratch, 'home');
  const { vicki } = makeVickiLibrary(home, 'red hair, green eyes, freckles, leather jacket');
  for (const [folder, file, drawing] of pictures) drawPicture(join(vicki, folder, file), 768, drawing);

  // Nothing real is opened: the opener only writes down what it is given.
  const { bin } = fakeOpener(scratch);
  const app = await App.launch({ home, env: { PATH: `${bin}:${process.env.PATH}` } });
  try {
    const { session } = app;
    await session.setWindowRect({ width: 1200, height: 800 });
    await session.click('#cards-container .card[data-name="Vicki"]');
    await waitForHeroPicture(session);
    await session.click('#export-training-set-btn');
    await waitOpen(session, 'training-set-modal');
    await session.fill('#training-folder', target);
    await session.click('.training-captions input[value="picture"]');
    await session.click('#training-export-btn');
    await waitFor(() => session.execute(`
      return !document.getElementById('training-done').classList.contains('hidden') &&
        [...document.images].every((image) => image.complete) &&
        document.getAnimations().every((animation) => animation.playState !== 'running');`),
    { timeout: 20_000, what: 'the export to be done' });
    await savePaintedWindow(session, app.pid, outFile);
  } finally {
    await app.close();
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
  rmSync(target, { recursive: true, force: true });
}
