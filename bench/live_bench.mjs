// The live library in the real window: the time from a picture written into the gallery that
// the window shows to its tile being visible there, on a small library and on the
// 100,000-picture one.
//
// Each library gets one start of the app (1200 × 800, fresh HOME, so a fresh search index
// and thumbnail cache). Once the index has been read (the progress bar under the header gone
// and quiet for a few seconds), the page of the first character in the grid is opened with a
// click on its card and its Shots gallery scrolled to the top of the window. Then, `--writes` times (plus
// one discarded warm-up), a 1024 × 1024 PNG is written into that Shots folder, as a
// generator writes it, under a name that sorts before every other picture there, so that its
// tile is the gallery's first. A script in the page looks every frame for the tile: an <img>
// whose data-original is the picture's asset URL, loaded (complete, naturalWidth > 0) and
// within the viewport, and notes Date.now() then (and when the tile first was in the gallery,
// before its picture had loaded). Both ends read the same system clock, so
// the time is that note less Date.now() just before the write. Writes are a second and a bit
// apart, each a change of its own.
//
// The small library is quorivane-make-library's default (26 items, 9 pictures each); the
// large one is the scan benchmark's ($TMPDIR/quorivane-scan-bench-library, 2,800 items,
// 100,800 pictures), generated like that benchmark does when it is missing. The pictures
// written are removed afterwards. Prints the median and 90th percentile; asserts nothing.
//
// Run under an X display (bench/run-live-bench.sh provides one):
//   node bench/live_bench.mjs [--writes N] [--libraries small,large]
import { spawnSync } from 'node:child_process';
import {
  existsSync, mkdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, assetUrl, makeTempDir, waitFor, waitForHeroPicture } from '../tests/e2e/webdriver.mjs';
import { generate, largeLibrary, prepareLargeLibrary } from './large-library.mjs';

const { values: options } = parseArgs({
  options: {
    writes: { type: 'string', default: '20' },
    libraries: { type: 'string', default: 'small,large' },
  },
});
const writes = Number(options.writes);
const wanted = options.libraries.split(',');

// A 1024 × 1024 RGB PNG made with the vips command (libvips-tools): smooth noise, about the
// size of a generator's picture.
function makePicture(dir) {
  const noise = join(dir, 'noise.v');
  const grey = join(dir, 'grey.v');
  const png = join(dir, 'picture.png');
  for (const args of [['perlin', noise, '1024', '1024', '--cell-size', '64'],
                      ['linear', noise, grey, '127', '128', '--uchar'],
                      ['bandjoin', `${grey} ${grey} ${grey}`, png]]) {
    const run = spawnSync('vips', args, { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`vips ${args[0]} failed: ${run.error?.message ?? run.stderr}`);
  }
  return readFileSync(png);
}

// The Shots folder of the character called `name` (the libraries here name their folders as
// their records).
function shotsOf(library, name) {
  const shots = join(library, 'Characters', name, 'Shots');
  if (!existsSync(shots)) throw new Error(`no folder ${shots} for the card ${name}`);
  return shots;
}

// Waits until the index has been read: the progress bar hidden for `quiet` ms on end.
async function indexSettled(session, { quiet = 3000, budget = 30 * 60_000 } = {}) {
  const start = Date.now();
  let hiddenSince = null;
  while (Date.now() - start < budget) {
    const hidden = await session.execute(`
      const bar = document.getElementById('index-progress');
      return !bar || bar.classList.contains('hidden') || bar.offsetParent === null;`);
    if (!hidden) hiddenSince = null;
    else hiddenSince ??= Date.now();
    if (hiddenSince !== null && Date.now() - hiddenSince >= quiet) return (hiddenSince - start) / 1000;
    await sleep(200);
  }
  throw new Error('the search index was still being read at the end of the time budget');
}

// Looks every frame for the tile of `url` loaded and in the viewport; notes when it was seen.
const watchForTile = (session, url) => session.execute(`
  const url = arguments[0];
  const watch = { url, drawn: null, requested: null, answered: null, seen: null, gone: false };
  window.liveBenchWatch = watch;
  const started = Date.now();
  const look = () => {
    if (window.liveBenchWatch !== watch) return;
    const img = [...document.querySelectorAll('.gallery-item img')].find((i) => i.dataset.original === url);
    if (img && watch.drawn === null) watch.drawn = Date.now();
    if (img && img.complete && img.naturalWidth > 0) {
      const r = img.getBoundingClientRect();
      if (r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 &&
          r.top < innerHeight && r.left < innerWidth) {
        watch.seen = Date.now();
        // When the thumbnail was asked for and when its last byte came, if the engine tells.
        const timing = performance.getEntriesByName(img.dataset.picture || img.currentSrc).at(-1);
        if (timing) {
          watch.requested = Math.round(performance.timeOrigin + timing.startTime);
          watch.answered = Math.round(performance.timeOrigin + timing.responseEnd);
        }
        return;
      }
    }
    if (Date.now() - started > 60_000) {
      watch.gone = true;
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);`, [url]);

async function measure(label, library, picture) {
  const home = makeTempDir('quorivane-live-home-');
  const config = join(home, '.config', 'QuorivaneCharacterDashboard', 'config.json');
  mkdirSync(dirname(config), { recursive: true });
  writeFileSync(config, JSON.stringify({ rootFolder: library }));
  const written = [];
  const app = await App.launch({ home });
  try {
    const { session } = app;
    await session.setWindowRect({ x: 0, y: 0, width: 1200, height: 800 });
    const indexSeconds = await indexSettled(session);
    const name = await session.execute(
      "return document.querySelector('#cards-container .card[data-name]').getAttribute('data-name');");
    const shots = shotsOf(library, name);
    await session.click(`#cards-container .card[data-name=${JSON.stringify(name)}]`);
    await waitForHeroPicture(session);
    await session.execute(`document.getElementById('shots-gallery').scrollIntoView({ block: 'start' });`);
    await sleep(500);

    const times = [];
    const drawn = [];
    const requested = [];
    const answered = [];
    for (let i = 0; i <= writes; ++i) {
      // Names that sort before the library's own and each before the one written earlier.
      const path = join(shots, `0${String(999 - i).padStart(3, '0')} live.png`);
      const url = assetUrl(path);
      await watchForTile(session, url);
      const before = Date.now();
      writeFileSync(path, picture);
      written.push(path);
      const watch = await waitFor(() => session.execute('return window.liveBenchWatch;').then(
        (w) => (w.seen !== null || w.gone ? w : undefined)), { timeout: 70_000, what: `the tile of ${path}` });
      if (watch.gone) throw new Error(`the tile of ${path} was not visible within 60 s`);
      if (i > 0) {
        times.push(watch.seen - before);
        drawn.push(watch.drawn - before);
        if (watch.requested !== null) {
          requested.push(watch.requested - before);
          answered.push(watch.answered - before);
        }
      }
      await sleep(1000 + Math.random() * 300);
    }
    return { label, times, drawn, requested, answered, indexSeconds, name };
  } catch (error) {
    throw new Error(`${label}: ${error.message}\n${app.log()}`, { cause: error });
  } finally {
    await app.close();
    for (const path of written) rmSync(path, { force: true });
    rmSync(home, { recursive: true, force: true });
  }
}

const nearestRank = (values, share) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil(share * sorted.length) - 1)];
};

const scratch = makeTempDir('quorivane-live-bench-');
const picture = makePicture(scratch);
console.log(`Live library benchmark: ${writes} pictures (1024 × 1024 PNG, ${picture.length} bytes) ` +
            'written into the shown Shots gallery, one at a time\n');
const results = [];
try {
  if (wanted.includes('small')) {
    const library = join(scratch, 'library-small');
    generate(library, []);
    results.push(await measure('small library (26 items, 234 pictures)', library, picture));
  }
  if (wanted.includes('large')) {
    const how = prepareLargeLibrary();
    results.push(await measure(`large library (${largeLibrary}, ${how}; 2,800 items, 100,800 pictures)`,
                               largeLibrary, picture));
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

const result = [];
for (const { label, times, drawn, requested, answered, indexSeconds, name } of results) {
  const median = nearestRank(times, 0.5);
  const p90 = nearestRank(times, 0.9);
  console.log(`${label}: ${name}'s page, index read in ${indexSeconds.toFixed(1)} s before measuring`);
  console.log(`  picture written → tile visible: median ${median} ms   p90 ${p90} ms   ` +
              `min ${Math.min(...times)} ms   max ${Math.max(...times)} ms ` +
              `(target: median ≤ 300 ms: ${median <= 300 ? 'met' : 'MISSED'})`);
  console.log(`  each: ${times.join(', ')} ms`);
  console.log(`  of which until the tile was in the gallery (the page redrawn, its picture not yet ` +
              `loaded): median ${nearestRank(drawn, 0.5)} ms   p90 ${nearestRank(drawn, 0.9)} ms`);
  if (requested.length > 0) {
    console.log(`  until its thumbnail was asked for: median ${nearestRank(requested, 0.5)} ms; ` +
                `until the thumbnail's last byte came: median ${nearestRank(answered, 0.5)} ms`);
  }
  const key = label.startsWith('small') ? 'small' : 'large';
  result.push(`live_${key}_median_ms=${median} live_${key}_p90_ms=${p90}`);
}
// One line for the summary of `make bench`.
console.log(`RESULT ${result.join(' ')}`);
