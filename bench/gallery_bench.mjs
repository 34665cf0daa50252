// The item page's gallery at 20,000 pictures in the real window, against the same project at
// 20 pictures and at 100,000, and against geeqie (a picture viewer, Debian's) on the same
// folder with the same thumbnails. Everything that says whether pictures are shown is read
// from the screen's pixels (quorivane-screen-share): the pictures are spring green
// (bench/screen_pictures.mjs), and a share of the window's pixels in that colour is set
// against the share once everything has settled, for both programs alike. Nothing is counted
// from the page's elements.
//  1. Opening: from a real click (xdotool) on the project's card to the first reading in
//     which the first screen is drawn (at least 98 % of its settled share), empty and warm
//     thumbnail cache; for geeqie from just before it starts, with the folder as its argument.
//  2. Scrolling: real wheel input (xdotool, button 5) at a rate calibrated to 2,000 px/s for
//     each program (its pixels per wheel step measured once), for `--scroll-seconds`, the
//     screen read every 100 ms: the mean share of the pictures' settled share, empty and warm.
//  3. Keys: an "x" (which nothing in the page answers) sent with xdotool every 200 ms while
//     the gallery opens and while it scrolls; a capturing listener the bench adds to the page
//     notes when each reached the page. Printed: how late after xdotool was started, and after
//     the event's own time stamp; the page's longest frame.
//  4. Memory: PSS of every process of the program (for the app the UI process and WebKit's),
//     3 s after the scroll.
// Prints figures and ratios against the references measured in the same run; asserts nothing.
//
// Run under an X display (bench/run-gallery-bench.sh provides one):
//   node bench/gallery_bench.mjs [--rounds N] [--sizes 20,20000,100000] [--scroll-seconds N]
//                                [--caches empty,warm] [--no-geeqie]
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';

import {
  ScreenSampler, cloneThumbnails, fileBytes, greenPng, projectLibrary, shotName, thumbnailOf, treeMemory,
} from './screen_pictures.mjs';
import { App, Driver, Session, appBinary, makeTempDir, waitFor } from '../tests/e2e/webdriver.mjs';
import { focus, waitForWindow, windowOrigin } from '../tests/e2e/x11.mjs';

const { values: options } = parseArgs({
  options: {
    rounds: { type: 'string', default: '3' },
    sizes: { type: 'string', default: '20000,20,100000' },
    caches: { type: 'string', default: 'empty,warm' },
    'scroll-seconds': { type: 'string', default: '30' },
    'no-geeqie': { type: 'boolean', default: false },
  },
});
const rounds = Number(options.rounds);
const sizes = options.sizes.split(',').map(Number);
const caches = options.caches.split(',');
const scrollSeconds = Number(options['scroll-seconds']);
const big = 20000;
const speed = 2000;              // px/s
const width = 1200;
const height = 800;
const drawnAt = 0.98;            // of the settled share: the first screen counts as drawn
const openTimeout = 180_000;
const launcher = new URL('../tests/e2e/launch-app.sh', import.meta.url).pathname;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const geeqieInstalled = !options['no-geeqie'] && spawnSync('sh', ['-c', 'command -v geeqie']).status === 0;
const run = (command, args) => {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 30_000 });
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
};

// Sends `key` with xdotool every `every` ms until stopped; answers the Date.now() of each
// sending (just before xdotool starts).
function keySender(key, every = 200) {
  const sent = [];
  let stopped = false;
  const loop = (async () => {
    while (!stopped) {
      const begin = Date.now();
      sent.push(begin);
      await new Promise((done) => spawn('xdotool', ['key', key], { stdio: 'ignore' }).on('close', done));
      await sleep(Math.max(0, every - (Date.now() - begin)));
    }
  })();
  return { sent, stop: async () => { stopped = true; await loop; return sent; } };
}

// In the page: every keydown as it reaches the page (a capturing listener on the window, so
// before any of the page's own), and every frame's start (requestAnimationFrame).
const installProbes = (session) => session.execute(`
  const probe = { keys: [], frames: [] };
  window.__galleryProbe = probe;
  addEventListener('keydown', (event) => {
    if (event.key !== 'x') return;
    const now = performance.now();
    probe.keys.push({ wall: performance.timeOrigin + now, fromStamp: now - event.timeStamp });
  }, true);
  const frame = (now) => {
    probe.frames.push(now);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`);

// The keys and frames the page saw since `from` (Date.now()), set against the keys sent:
// waits (up to a minute) for every key sent to have reached the page, so that none is left
// for the next phase, whose keys are told from these by their order.
async function pageResponse(session, sent, from) {
  for (let waited = 0; waited < 60_000; waited += 250) {
    const seen = await session.execute('return window.__galleryProbe.keys.filter((k) => k.wall >= arguments[0]).length;',
                                       [from]);
    if (seen >= sent.length) break;
    await sleep(250);
  }
  const probe = await session.execute(`
    const [from] = arguments;
    const probe = window.__galleryProbe;
    const origin = performance.timeOrigin;
    const keys = probe.keys.filter((k) => k.wall >= from);
    const frames = probe.frames.filter((t) => origin + t >= from);
    let longest = 0;
    for (let i = 1; i < frames.length; ++i) longest = Math.max(longest, frames[i] - frames[i - 1]);
    return { keys, frames: frames.length, longest };`, [from]);
  // Keys reach the page in the order they were sent.
  const late = probe.keys.slice(0, sent.length).map((k, i) => k.wall - sent[i]);
  return {
    sent: sent.length, seen: probe.keys.length,
    lateMax: late.length ? Math.max(...late) : NaN, lateMedian: median(late),
    stampMax: probe.keys.length ? Math.max(...probe.keys.map((k) => k.fromStamp)) : NaN,
    frames: probe.frames, longest: probe.longest,
  };
}

// Waits for the screen's share to settle: `quiet` ms of readings within `tolerance` of one
// another and at least `floor`, after `ready()` (if given) answered true. (A page may answer
// a frame before the screen shows it: the floor keeps a screen not drawn yet from passing as
// settled.) Answers the settled share.
async function settle(sampler, { ready = async () => true, quiet = 2000, tolerance = 0.002, floor = 0.05,
                                 timeout = openTimeout } = {}) {
  const begin = Date.now();
  while (Date.now() - begin < timeout) {
    await sleep(250);
    if (!(await ready())) continue;
    const recent = sampler.since(Date.now() - quiet);
    if (recent.length < 3 || recent[0].at - (Date.now() - quiet) > 300) continue;
    const shares = recent.map((r) => r.share);
    if (Math.min(...shares) >= floor && Math.max(...shares) - Math.min(...shares) <= tolerance) return shares.at(-1);
  }
  return NaN;
}

// With QUORIVANE_BENCH_TRACE set, the readings (one each 250 ms) and the settled share.
function trace(what, readings, from, settled) {
  if (!process.env.QUORIVANE_BENCH_TRACE) return;
  let next = from;
  const shown = [];
  for (const r of readings) {
    if (r.at < next) continue;
    shown.push(`${r.at - from}:${(100 * r.share).toFixed(1)}`);
    next = r.at + 250;
  }
  console.log(`${what}: settled ${(100 * settled).toFixed(1)} %; ms:% ${shown.join(' ')}`);
}

// The first reading from `from` on in which at least `drawnAt` of `settled` shows.
function firstDrawn(readings, from, settled) {
  const found = readings.find((r) => r.at >= from && r.share >= drawnAt * settled);
  return found ? found.at - from : NaN;
}

// What the readings of a scroll say against the settled share: the mean share (each capped
// at 1), the screens fully drawn, and those without any picture; and the screens that had not
// changed since the reading before (the page did not follow the wheel for 100 ms: pictures
// shown there stand where the scroll left them), with the mean share counting those as
// showing none (`moving`).
function scrollFigures(readings, settled) {
  const shares = readings.map((r) => Math.min(1, r.share / settled));
  const still = readings.map((r, i) => i > 0 && r.hash === readings[i - 1].hash);
  return {
    share: shares.reduce((a, b) => a + b, 0) / Math.max(1, shares.length),
    still: still.filter(Boolean).length,
    moving: shares.reduce((a, b, i) => a + (still[i] ? 0 : b), 0) / Math.max(1, shares.length),
    full: shares.filter((s) => s >= drawnAt).length,
    blank: shares.filter((s) => s < 0.02).length,
    samples: shares.length,
  };
}

// Wheel steps (button 5) at `rate` a second for `seconds`, as one xdotool run.
function wheel(rate, seconds) {
  const delay = Math.round(1000 / rate);
  const repeat = Math.round(seconds * 1000 / delay);
  return new Promise((done) => spawn('xdotool', ['click', '--repeat', String(repeat), '--delay', String(delay), '5'],
                                     { stdio: 'ignore' }).on('close', done));
}

// --- The app ---------------------------------------------------------------------------------

async function launchApp(dir, library, cacheHome) {
  const app = new App();
  app.home = mkdtempSync(join(dir, 'home-'));
  app.dirs.push(app.home);
  app.recordDir = app.tempDir('quorivane-run-');
  const config = join(app.home, '.config', 'QuorivaneCharacterDashboard', 'config.json');
  mkdirSync(dirname(config), { recursive: true });
  writeFileSync(config, JSON.stringify({ rootFolder: library }));
  const env = { ...process.env, HOME: app.home, XDG_CACHE_HOME: cacheHome,
                QUORIVANE_E2E_APP: appBinary, QUORIVANE_E2E_RECORD: app.recordDir };
  delete env.XDG_CONFIG_HOME;
  delete env.XDG_DATA_HOME;
  try {
    app.driver = await Driver.start(env);
    app.session = await app.whileRunning(Session.start(app.driver, { binary: launcher }));
    await app.session.setTimeouts({ script: 60_000 });
    await app.session.waitUntilReady(60_000);
    await app.session.setWindowRect({ x: 0, y: 0, width, height });
    const window = await waitForWindow(app.pid, 'main');
    const origin = await windowOrigin(window.id);
    app.rect = { x: origin.x, y: origin.y, width, height };
    await focus(window.id);
    return app;
  } catch (error) {
    const log = app.log();
    await app.close();
    throw new Error(`The application could not be started: ${error.message}\n${log}`, { cause: error });
  }
}

// The page answers and draws frames again (a script that waits for a frame and the task after it).
const pageAnswers = (session) => Promise.race([
  session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => setTimeout(() => done(true), 0));'),
  sleep(5000).then(() => false),
]).catch(() => false);

const scrollTop = (session) => session.execute('return document.scrollingElement.scrollTop;');

// Opens the project from its card with a real click, then (when `scroll`) scrolls its gallery
// with the wheel. Answers the figures.
async function appRun(dir, library, cacheHome, { scroll, stepPixels, calibrate = false, small = false }) {
  const app = await launchApp(dir, library, cacheHome);
  const { session } = app;
  const figures = {};
  try {
    await session.click('.tab[data-tab="projekte"]');
    const card = await waitFor(() => session.execute(`
      const card = document.querySelector('#cards-container .card[data-name]');
      const img = card && card.querySelector('img');
      if (!card || (img && img.getAttribute('src') && !img.complete)) return null;
      const box = card.getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`),
    { timeout: 30_000, what: "the project's card" });
    await sleep(500);
    const point = { x: app.rect.x + card.x, y: app.rect.y + card.y };
    run('xdotool', ['mousemove', '--sync', String(point.x), String(point.y)]);
    await installProbes(session);

    // 1. The click, the first screen drawn, keys meanwhile.
    const opening = new ScreenSampler(app.rect, { interval: 30 });
    await sleep(300);
    const before = Math.max(0, ...opening.readings.map((r) => r.share));
    const clicked = Date.now();
    run('xdotool', ['click', '1']);
    const keys = keySender('x');
    const settled = await settle(opening, {
      floor: before + 0.05,
      ready: async () => (await pageAnswers(session)) &&
        session.execute("return document.querySelectorAll('#project-shots-gallery .gallery-item').length > 0;"),
    });
    const sentOpening = await keys.stop();
    const readings = await opening.stop();
    trace('app opening', readings, clicked, settled);
    figures.openMs = firstDrawn(readings, clicked, settled);
    figures.openSettled = settled;
    figures.openKeys = await pageResponse(session, sentOpening, clicked);
    if (!scroll && !calibrate) return figures;

    // 2. The wheel: its step measured once per run of the bench (in the discarded start), at
    // the top of the gallery.
    const pointer = { x: app.rect.x + Math.round(width / 2), y: app.rect.y + Math.round(height * 0.6) };
    run('xdotool', ['mousemove', '--sync', String(pointer.x), String(pointer.y)]);
    if (calibrate) {
      // Three steps, the scroll's end awaited (a busy page scrolls late).
      const before = await scrollTop(session);
      run('xdotool', ['click', '--repeat', '3', '--delay', '300', '5']);
      let last = NaN;
      for (let waited = 0; waited < 20_000; waited += 500) {
        await sleep(500);
        const now = await scrollTop(session);
        if (now === last && now !== before) break;
        last = now;
      }
      stepPixels.app = ((await scrollTop(session)) - before) / 3;
      return figures;
    }
    const rate = speed / stepPixels.app;
    const top0 = await scrollTop(session);
    const sampler = new ScreenSampler(app.rect, { interval: 100 });
    const began = Date.now();
    const scrollKeys = keySender('x');
    await wheel(rate, scrollSeconds);
    const ended = Date.now();
    const sentScroll = await scrollKeys.stop();
    const scrolled = sampler.since(began).filter((r) => r.at <= ended);
    // Settled where the scroll left the gallery: a screen full of tiles, all drawn.
    // (The 20-picture gallery ends within the scroll, on a screen with fewer tiles than its
    // first, maybe none.) A screen that does not settle in time takes the settled share of
    // another run of the same gallery (below).
    const after = await settle(sampler, { ready: () => pageAnswers(session), floor: small ? 0 : settled / 2,
                                          timeout: 180_000 });
    await sampler.stop();
    figures.scroll = { readings: scrolled, settled: after, rate,
                       pixels: (await scrollTop(session)) - top0, seconds: (ended - began) / 1000 };
    figures.scrollKeys = await pageResponse(session, sentScroll, began);
    await sleep(3000);
    figures.memory = treeMemory(app.pid);
    return figures;
  } finally {
    await app.close();
  }
}

// --- geeqie ----------------------------------------------------------------------------------

// geeqie's own settings file as it writes it at its first start (written by a start on an
// empty folder, closed with `geeqie --remote --quit`): the base of every run's settings.
let geeqieDefaults = null;
async function writeGeeqieDefaults(dir) {
  const home = mkdtempSync(join(dir, 'geeqie-defaults-'));
  const empty = mkdtempSync(join(dir, 'geeqie-empty-'));
  const env = { ...process.env, HOME: home, XDG_CACHE_HOME: join(home, '.cache') };
  for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME']) delete env[name];
  const child = spawn('geeqie', [empty], { env, stdio: 'ignore' });
  const exited = new Promise((done) => child.on('close', done));
  await sleep(5000);
  spawnSync('geeqie', ['--remote', '--quit'], { env, timeout: 15_000 });
  if (await Promise.race([exited, sleep(15_000).then(() => false)]) === false) {
    child.kill('SIGKILL');
    await exited;
  }
  geeqieDefaults = readFileSync(join(home, '.config', 'geeqie', 'geeqierc.xml'), 'utf8');
  rmSync(home, { recursive: true, force: true });
  rmSync(empty, { recursive: true, force: true });
}

// A fresh HOME whose geeqie shows the folder as thumbnails in icon view, 256 px (so from the
// standard cache's large/ folder, as the app's tiles; geeqie uses that cache by default), in a 1200 × 800 window whose file list
// takes the left 1,100 px (the picture pane beside it shows the selected picture and is not
// read): geeqie's defaults with these settings changed.
const geeqieListWidth = 1100;
function geeqieHome(dir) {
  const home = mkdtempSync(join(dir, 'geeqie-home-'));
  mkdirSync(join(home, '.config', 'geeqie'), { recursive: true });
  const settings = {
    'thumbnails.max_width': 256, 'thumbnails.max_height': 256, 'thumbnails.enable_caching': 'true',
    'thumbnails.cache_into_dirs': 'false',
    'file_sort.method': 1, 'file_sort.ascending': 'true',
    file_view_type: 1, show_thumbnails: 'true',
    'main_window.x': 0, 'main_window.y': 0, 'main_window.w': width, 'main_window.h': height,
    'main_window.maximized': 'false', 'main_window.hdivider_pos': geeqieListWidth,
    'main_window.vdivider_pos': 120,
  };
  let text = geeqieDefaults;
  for (const [name, value] of Object.entries(settings)) {
    const pattern = new RegExp(`(\\s${name.replaceAll('.', '\\.')} = )"[^"]*"`);
    if (!pattern.test(text)) throw new Error(`geeqie's settings have no ${name}`);
    text = text.replace(pattern, `$1"${value}"`);
  }
  writeFileSync(join(home, '.config', 'geeqie', 'geeqierc.xml'), text);
  return home;
}

async function geeqieRun(dir, folder, cacheHome, { scroll = true, stepPixels, calibrate = false }) {
  const home = geeqieHome(dir);
  const rect = { x: 0, y: 0, width: geeqieListWidth, height };
  const env = { ...process.env, HOME: home, XDG_CACHE_HOME: cacheHome };
  for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME']) delete env[name];
  const sampler = new ScreenSampler(rect, { interval: 30 });
  await sleep(300);
  const started = Date.now();
  const child = spawn('geeqie', [`--geometry=${width}x${height}+0+0`, folder], { env, stdio: 'ignore' });
  const exited = new Promise((done) => child.on('close', done));
  const figures = {};
  try {
    const settled = await settle(sampler, { ready: async () => child.exitCode === null });
    const readings = await sampler.stop();
    trace('geeqie opening', readings, started, settled);
    figures.openMs = firstDrawn(readings, started, settled);
    figures.openSettled = settled;
    if (!scroll && !calibrate) return figures;
    run('xdotool', ['mousemove', '--sync', String(rect.width >> 1), String(Math.round(height * 0.6))]);
    if (calibrate) {
      stepPixels.geeqie = await geeqieWheelStep(rect);
      return figures;
    }
    const scrolling = new ScreenSampler(rect, { interval: 100 });
    const began = Date.now();
    await wheel(speed / stepPixels.geeqie, scrollSeconds);
    const ended = Date.now();
    const scrolled = scrolling.since(began).filter((r) => r.at <= ended);
    const after = await settle(scrolling, { floor: settled / 2, timeout: 180_000 });
    await scrolling.stop();
    figures.scroll = { readings: scrolled, settled: after, rate: speed / stepPixels.geeqie,
                       seconds: (ended - began) / 1000 };
    await sleep(3000);
    figures.memory = treeMemory(child.pid);
    return figures;
  } finally {
    child.kill('SIGTERM');
    const ended = await Promise.race([exited, sleep(5000).then(() => false)]);
    if (ended === false) {
      child.kill('SIGKILL');
      await exited;
    }
    rmSync(home, { recursive: true, force: true });
  }
}

// geeqie's pixels per wheel step, from the screen: the rows of picture-coloured pixels in the
// file list before and after one step (the step is shorter than a row of thumbnails), the
// shift that lays one over the other.
async function geeqieWheelStep(rect) {
  const profile = () => {
    const file = join(makeTempDir('quorivane-gallery-profile-'), 'screen.ppm');
    run(process.env.QUORIVANE_SCREEN_SHARE ?? join(dirname(appBinary), 'bench', 'quorivane-screen-share'),
        ['--count', '1', '--save', file, String(rect.x), String(rect.y), String(rect.width), String(rect.height)]);
    const bytes = readPpm(file);
    rmSync(dirname(file), { recursive: true, force: true });
    return bytes;
  };
  const before = profile();
  run('xdotool', ['click', '5']);
  // Until the list stands still (GTK may animate the step).
  let after = before;
  const same = (a, b) => a.every((v, i) => v === b[i]);
  for (let waited = 0; waited < 10_000; waited += 300) {
    await sleep(300);
    const now = profile();
    if (same(now, after) && !same(now, before)) break;
    after = now;
  }
  // Only the list's rows move: from the first row of pictures to the last, less the shift.
  const top = before.findIndex((n) => n > 0);
  const bottom = before.length - [...before].reverse().findIndex((n) => n > 0);
  let best = { shift: NaN, error: Infinity };
  for (let shift = 1; shift < 250 && top + shift < bottom; ++shift) {
    let error = 0;
    for (let y = top; y + shift < bottom; ++y) error += Math.abs(before[y + shift] - after[y]);
    error /= bottom - top - shift;
    if (error < best.error) best = { shift, error };
  }
  return best.shift;
}

// The picture-coloured pixels of each row of a PPM written by quorivane-screen-share.
function readPpm(file) {
  const bytes = spawnSync('cat', [file], { encoding: 'buffer', maxBuffer: 64 << 20 }).stdout;
  const header = bytes.toString('latin1', 0, 40).split(/\s+/);
  const [w, h] = [Number(header[1]), Number(header[2])];
  const start = bytes.length - w * h * 3;
  const rows = new Array(h).fill(0);
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      const at = start + (y * w + x) * 3;
      const [r, g, b] = [bytes[at], bytes[at + 1], bytes[at + 2]];
      if (g >= 150 && r <= 90 && b >= 50 && b <= 165 && g >= r + 100 && g >= b + 40) ++rows[y];
    }
  }
  return rows;
}

// --- The run ---------------------------------------------------------------------------------

const png = greenPng();
console.log(`Gallery benchmark: ${sizes.join(', ')} pictures of 1024 × 1024 (one ${png.length}-byte PNG, ` +
            `hard-linked under each name), ${rounds} round(s), caches ${caches.join(', ')}, ` +
            `scrolls of ${scrollSeconds} s at ${speed} px/s, window ${width} × ${height}`);
if (!geeqieInstalled) console.log('geeqie not installed: its rows are skipped');

const work = makeTempDir('quorivane-gallery-bench-');
try {
  const source = join(work, 'picture.png');
  writeFileSync(source, png);
  const libraries = new Map();
  for (const size of new Set([...sizes, 20])) {
    const dir = join(work, `library-${size}`);
    libraries.set(size, { dir, ...projectLibrary(dir, size, source) });
  }
  const cacheHome = join(work, 'cache');
  const thumbnails = join(cacheHome, 'thumbnails');
  const warmStore = join(work, 'warm-thumbnails');
  const emptyCache = () => {
    rmSync(thumbnails, { recursive: true, force: true });
    rmSync(join(cacheHome, 'geeqie'), { recursive: true, force: true });
  };
  const warmCache = () => {
    emptyCache();
    run('cp', ['-al', warmStore, thumbnails]);
  };

  // A discarded start on the 20-picture gallery: the rest of the cache folder (Mesa's compiled
  // shaders) is made, and the app makes the thumbnail every other one is cloned from.
  const stepPixels = {};
  emptyCache();
  await appRun(work, libraries.get(20).dir, cacheHome, { scroll: false, stepPixels });
  const firstShot = join(libraries.get(20).shots, shotName(0));
  const model = await waitFor(() => thumbnailOf(join(thumbnails, 'large'), firstShot),
                              { timeout: 30_000, what: 'the first thumbnail' });
  // Warm: every picture of the smaller galleries, the first 3,000 of the 100,000 (more than
  // the opening shows).
  let cloned = 0;
  for (const [size, library] of libraries) {
    const names = Array.from({ length: Math.min(size, 30_000) }, (_, i) => join(library.shots, shotName(i)));
    cloned += cloneThumbnails(model, size > 30_000 ? names.slice(0, 3000) : names, join(warmStore, 'large'));
  }
  // geeqie's first start, discarded too (its own caches, the fonts); both wheel steps are
  // measured in these starts, on the 20-picture gallery, warm.
  warmCache();
  if (geeqieInstalled) await writeGeeqieDefaults(work);
  if (geeqieInstalled) await geeqieRun(work, libraries.get(20).shots, cacheHome, { calibrate: true, stepPixels });
  await appRun(work, libraries.get(20).dir, cacheHome, { calibrate: true, stepPixels });
  console.log(`wheel step: app ${stepPixels.app} px, geeqie ${stepPixels.geeqie ?? 'n/a'} px`);
  console.log(`warm cache: ${cloned} thumbnails of ${fileBytes(model)} bytes, cloned from the app's own\n`);

  const results = [];
  for (let round = 0; round < rounds; ++round) {
    for (const cache of caches) {
      for (const size of sizes) {
        (cache === 'warm' ? warmCache : emptyCache)();
        const scroll = size !== 100000;
        const figures = await appRun(work, libraries.get(size).dir, cacheHome, { scroll, stepPixels, small: size < 1000 });
        results.push({ who: 'app', size, cache, ...figures });
        console.log(`round ${round + 1}, app, ${size} pictures, ${cache} cache: open ${figures.openMs.toFixed(0)} ms` +
                    (figures.scroll ? `, scroll settled at ${(100 * figures.scroll.settled).toFixed(1)} %` : '') +
                    (figures.memory ? `, PSS ${figures.memory.pss.toFixed(0)} MiB` : ''));
      }
      if (geeqieInstalled && sizes.includes(big)) {
        (cache === 'warm' ? warmCache : emptyCache)();
        const figures = await geeqieRun(work, libraries.get(big).shots, cacheHome, { stepPixels });
        results.push({ who: 'geeqie', size: big, cache, ...figures });
        console.log(`round ${round + 1}, geeqie, ${big} pictures, ${cache} cache: open ${figures.openMs.toFixed(0)} ms, ` +
                    `scroll settled at ${(100 * figures.scroll.settled).toFixed(1)} %, PSS ${figures.memory.pss.toFixed(0)} MiB`);
      }
    }
  }

  // The scrolls' readings against the share their screen settled at; one that did not settle
  // in time (a page still busy) against the median of the others of the same program and
  // gallery (a screen full of tiles shows about the same share wherever it stands).
  for (const r of results.filter((x) => x.scroll)) {
    let { settled } = r.scroll;
    r.scroll.reference = 'its own';
    if (!Number.isFinite(settled)) {
      settled = median(results.filter((x) => x.who === r.who && x.size === r.size && x.scroll)
        .map((x) => x.scroll.settled));
      r.scroll.reference = 'other runs';
    }
    Object.assign(r.scroll, scrollFigures(r.scroll.readings, settled));
    console.log(`${r.who}, ${r.size} pictures, ${r.cache} cache: scroll ${(100 * r.scroll.share).toFixed(1)} % ` +
                `(${r.scroll.full} full, ${r.scroll.blank} blank, ${r.scroll.still} unchanged of ` +
                `${r.scroll.samples}; moving ${(100 * r.scroll.moving).toFixed(1)} %; settled share ` +
                `${(100 * settled).toFixed(1)} %, ${r.scroll.reference})`);
  }

  // Medians per program, size and cache.
  const pick = (who, size, cache, get) => median(results.filter((r) => r.who === who && r.size === size &&
                                                                       r.cache === cache).map(get).filter((v) => v !== undefined));
  const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(0)} ms` : 'n/a');
  const pct = (v) => (Number.isFinite(v) ? `${(100 * v).toFixed(1)} %` : 'n/a');
  const mib = (v) => (Number.isFinite(v) ? `${v.toFixed(0)} MiB` : 'n/a');
  const ratio = (a, b, target) => (Number.isFinite(a / b)
    ? `${(a / b).toFixed(2)}${a / b <= target ? '' : ' MISSED'}` : 'n/a');
  const atLeast = (a, b) => (Number.isFinite(a) && Number.isFinite(b) ? (a >= b ? '' : ' MISSED') : '');
  const result = {};
  console.log(`\nMedians of ${rounds} round(s); wheel step: app ${stepPixels.app} px, geeqie ${stepPixels.geeqie ?? 'n/a'} px`);
  console.log('Click on the card → first screen of tiles drawn (from the screen)');
  for (const cache of caches) {
    const ours = pick('app', big, cache, (r) => r.openMs);
    const few = pick('app', 20, cache, (r) => r.openMs);
    const most = pick('app', 100000, cache, (r) => r.openMs);
    const geeqie = pick('geeqie', big, cache, (r) => r.openMs);
    console.log(`  ${cache} cache: ${big} pictures ${ms(ours)};  20 pictures ${ms(few)} → ratio ${ratio(ours, few, 2)} ` +
                `(target ≤ 2);  geeqie start → first screen ${geeqieInstalled ? ms(geeqie) : 'not installed'}` +
                `${geeqieInstalled ? ` → ratio ${ratio(ours, geeqie, 1)} (target ≤ 1.0)` : ''};  ` +
                `100000 pictures ${ms(most)} → ratio to ${big} ${ratio(most, ours, 2)} (target ≤ 2)`);
    Object.assign(result, { [`gallery_open_${cache}_ms`]: ours, [`gallery_open_few_${cache}_ms`]: few,
                            [`gallery_open_most_${cache}_ms`]: most, [`gallery_open_geeqie_${cache}_ms`]: geeqie });
  }
  console.log(`Scrolling ${scrollSeconds} s at ${speed} px/s by the wheel: share of the settled pictures shown (every 100 ms)`);
  for (const cache of caches) {
    const share = pick('app', big, cache, (r) => r.scroll?.share);
    const geeqie = pick('geeqie', big, cache, (r) => r.scroll?.share);
    const full = pick('app', big, cache, (r) => r.scroll?.full);
    const blank = pick('app', big, cache, (r) => r.scroll?.blank);
    const pixels = pick('app', big, cache, (r) => r.scroll?.pixels);
    const target = cache === 'warm' ? (share >= 0.95 ? '' : ' MISSED') : atLeast(share, geeqie);
    const moving = pick('app', big, cache, (r) => r.scroll?.moving);
    const still = pick('app', big, cache, (r) => r.scroll?.still);
    const geeqieMoving = pick('geeqie', big, cache, (r) => r.scroll?.moving);
    console.log(`  ${cache} cache: app ${pct(share)}${target} (${full} screens full, ${blank} blank, ${still} unchanged ` +
                `from the one before, of ${pick('app', big, cache, (r) => r.scroll?.samples)}; with the unchanged as ` +
                `none ${pct(moving)}; page scrolled ${Math.round(pixels)} px); ` +
                `geeqie ${geeqieInstalled ? `${pct(geeqie)} (with the unchanged as none ${pct(geeqieMoving)})` : 'not installed'}; ` +
                `target ${cache === 'warm' ? '≥ 95 %' : '≥ geeqie empty'}`);
    Object.assign(result, { [`gallery_scroll_${cache}_pct`]: 100 * share, [`gallery_scroll_geeqie_${cache}_pct`]: 100 * geeqie,
                            [`gallery_scroll_moving_${cache}_pct`]: 100 * moving,
                            [`gallery_scroll_geeqie_moving_${cache}_pct`]: 100 * geeqieMoving });
  }
  console.log('Keys ("x" every 200 ms) seen by the page: latest after xdotool started it, and after its own time stamp; longest frame');
  for (const phase of ['openKeys', 'scrollKeys']) {
    for (const cache of caches) {
      const late = pick('app', big, cache, (r) => r[phase]?.lateMax);
      const stamp = pick('app', big, cache, (r) => r[phase]?.stampMax);
      const frame = pick('app', big, cache, (r) => r[phase]?.longest);
      const lost = pick('app', big, cache, (r) => (r[phase] ? r[phase].sent - r[phase].seen : undefined));
      console.log(`  ${phase === 'openKeys' ? 'opening' : 'scrolling'}, ${cache} cache: latest ${ms(late)}` +
                  `${Number.isFinite(late) && late > 100 ? ' MISSED' : ''} (median ` +
                  `${ms(pick('app', big, cache, (r) => r[phase]?.lateMedian))}), after its time stamp ${ms(stamp)}, ` +
                  `longest frame ${ms(frame)}, keys not seen ${lost}; target ≤ 100 ms`);
      result[`gallery_key_${phase === 'openKeys' ? 'open' : 'scroll'}_${cache}_ms`] = late;
      result[`gallery_frame_${phase === 'openKeys' ? 'open' : 'scroll'}_${cache}_ms`] = frame;
    }
  }
  console.log('Memory after the scroll (PSS of every process of the program)');
  for (const cache of caches) {
    const ours = pick('app', big, cache, (r) => r.memory?.pss);
    const few = pick('app', 20, cache, (r) => r.memory?.pss);
    const geeqie = pick('geeqie', big, cache, (r) => r.memory?.pss);
    const sample = results.find((r) => r.who === 'app' && r.size === big && r.cache === cache && r.memory);
    console.log(`  ${cache} cache: app ${mib(ours)} (${sample?.memory.processes.map((p) => `${p.name} ${p.pss.toFixed(0)}`).join(', ')}); ` +
                `20 pictures ${mib(few)} → ratio ${ratio(ours, few, 1.2)} (target ≤ 1.2); ` +
                `geeqie ${geeqieInstalled ? mib(geeqie) : 'not installed'}` +
                `${geeqieInstalled ? ` → ratio ${ratio(ours, geeqie, 1)} (target ≤ 1.0)` : ''}`);
    Object.assign(result, { [`gallery_pss_${cache}_mib`]: ours, [`gallery_pss_few_${cache}_mib`]: few,
                            [`gallery_pss_geeqie_${cache}_mib`]: geeqie });
  }
  console.log(`RESULT gallery_geeqie=${geeqieInstalled} gallery_rounds=${rounds} ` +
              Object.entries(result).filter(([, v]) => Number.isFinite(v)).map(([k, v]) => `${k}=${v.toFixed(1)}`).join(' '));
} finally {
  rmSync(work, { recursive: true, force: true });
}
