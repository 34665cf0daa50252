// node tools/screenshot-lightbox.mjs [OUT_FILE]: a picture of the real window at 1200 × 800
// with the lightbox's information panel open, on a drawn picture that carries a generator's
// parameters text; for the README (docs/lightbox-info.png, made smaller with pngquant). Run
// it on a display (tests/e2e/run-in-session.sh gives one).
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { withTexts } from '../tests/e2e/png-texts.mjs';
import { App, fakeOpener, makeTempDir, waitFor } from '../tests/e2e/webdriver.mjs';
import { drawPicture, makeVickiLibrary, savePaintedWindow } from './screenshot-support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const outFile = resolve(process.argv[2] ?? join(here, '..', 'build', 'screenshots', 'lightbox-info.png'));

const prompt = 'portrait of a young woman with red hair and green eyes, freckles, leather jacket, ' +
  'golden hour, soft rim light, 85mm, highly detailed';
const parameters = `${prompt}\nNegative prompt: blurry, lowres, extra fingers\n` +
  'Steps: 28, Sampler: DPM++ 2M Karras, CFG scale: 6.5, Seed: 2871563190, Size: 1024x1024, ' +
  'Model hash: 31e35c80fc, Model: portrait_xl_v2';

const scratch = makeTempDir('quorivane-screenshot-');
try {
  const home = join(scratch, 'home');
  const { vicki } = makeVickiLibrary(home, 'red hair, green eyes, freckles');
  // A drawn picture: the palette's gold and navy in soft rings.
  const picture = join(vicki, 'Angles', 'portrait.png');
  drawPicture(picture, 1024, ['radial-gradient:#fdb707-#10264f', '-swirl', '120']);
  writeFileSync(picture, withTexts(readFileSync(picture), [['parameters', parameters]]));

  // Nothing real is opened: the opener only writes down what it is given.
  const { bin } = fakeOpener(scratch);
  const env = { PATH: `${bin}:${process.env.PATH}` };

  const app = await App.launch({ home, env });
  try {
    const { session } = app;
    await session.setWindowRect({ width: 1200, height: 800 });
    // WebDriver clicks nothing that is still moving in.
    const settled = () => waitFor(() => session.execute(
      `return document.getAnimations().every((animation) => animation.playState !== 'running');`),
    { timeout: 10_000, what: 'transitions to end' });
    await session.click('#cards-container .card[data-name="Vicki"]');
    await settled();
    await session.click('#angles-gallery .gallery-item[data-index="0"]');
    await waitFor(() => session.execute(`return document.getElementById('lightbox').classList.contains('active');`),
                  { what: 'the lightbox' });
    await settled();
    await session.click('#lightbox-info-toggle');
    await waitFor(() => session.execute(`
      const image = document.getElementById('lightbox-image');
      return image.complete && image.naturalWidth > 0 &&
        document.querySelector('#lightbox-info [data-field="infoSeed"]') !== null &&
        document.getAnimations().every((animation) => animation.playState !== 'running');`),
    { timeout: 20_000, what: 'the picture and its information' });
    await savePaintedWindow(session, app.pid, outFile);
  } finally {
    await app.close();
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
