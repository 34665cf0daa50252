// The card grid in the real window, on libraries of 5,000 and of 20 characters whose heroes
// are 1024 × 1024 PNGs:
//  1. the time from the app's start to every card on the first screen showing its picture,
//     with an empty and with a warm thumbnail cache, against the first paint of a bare
//     WebKitGTK window (bench/bare_window.c) in the same run;
//  2. the share of the screen showing the cards' pictures, read from its pixels every 100 ms
//     while a script in the page scrolls the 5,000-card grid from top to bottom: at 630 px/s
//     with an empty cache, at 2,000 px/s with a warm one (bench/cards_pictures.mjs says what
//     counts; the page's own count of loaded pictures is printed beside it);
//  3. drawing 5,000 cards, timed in the page with performance.now(). renderCards() is not
//     reachable from outside the page's modules, so a click on the characters tab is timed
//     (switchTab: tab classes, the home view, then renderCards), and the time to the next
//     frame besides (style, layout and paint of the grid); the grid keeps its cards per item,
//     so after the first drawing a click moves the cards kept rather than making them;
//  4. memory after the 2,000 px/s scroll through 5,000 cards, next to the same figure for 20
//     cards: PSS of all the app's processes (the UI process, WebKit's web and network
//     processes), and RSS and PSS of the web process alone.
// Each library is written with quorivane-make-library; one generated PNG (spring green, so
// that the screen's pixels tell it, bench/screen_pictures.mjs) is hard-linked as
// every character's hero, under its own folder, so that each card has its own URL (and its
// own thumbnail). Every start of the app gets a fresh HOME; the thumbnail cache is
// $XDG_CACHE_HOME/thumbnails, "empty" without that folder, "warm" with the one an earlier run
// filled (the rest of the cache folder is kept, see below). The window is 1200 × 800
// (1920 × 1200 while the drawing is timed).
// Prints figures and ratios only, asserts nothing.
//
// Run under an X display (bench/run-cards-bench.sh provides one):
//   node bench/cards_bench.mjs [--cards N] [--few N] [--repetitions N] [--scroll-seconds N]
//                              [--launches N]
import { spawnSync } from 'node:child_process';
import {
  copyFileSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, unlinkSync, writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';

import {
  bareFirstPaint, describeScroll, fillThumbnailCache, launchTimed, sampleScroll, settlePictures,
} from './cards_pictures.mjs';
import { greenPng, processTree, treeMemory } from './screen_pictures.mjs';
import { appBinary, assetUrl, makeTempDir } from '../tests/e2e/webdriver.mjs';
import { waitForWindow, windowOrigin } from '../tests/e2e/x11.mjs';

const { values: options } = parseArgs({
  options: {
    cards: { type: 'string', default: '5000' },
    few: { type: 'string', default: '20' },
    repetitions: { type: 'string', default: '7' },
    'scroll-seconds': { type: 'string', default: '240' },
    launches: { type: 'string', default: '3' },
  },
});
const manyCards = Number(options.cards);
const fewCards = Number(options.few);
const repetitions = Number(options.repetitions);
const scrollSeconds = Number(options['scroll-seconds']);
const launches = Number(options.launches);
// The scroll speeds: a quick flick through a warm cache, a slow read through an empty one.
const fastScroll = 2000;
const slowScroll = 630;

const makeLibrary = process.env.QUORIVANE_MAKE_LIBRARY ??
  join(dirname(appBinary), 'quorivane-make-library');

// A library of `count` characters, each with the big PNG as its only Foundation picture.
function writeLibrary(dir, count, png) {
  const run = spawnSync(makeLibrary, [dir, '--characters', String(count), '--locations', '0',
                                      '--projects', '0', '--pictures', '1'], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`quorivane-make-library failed: ${run.stderr}`);
  const source = join(dir, 'hero-source.png');
  writeFileSync(source, png);
  const characters = join(dir, 'Characters');
  let linked = 0;
  for (const name of readdirSync(characters)) {
    const foundation = join(characters, name, 'Foundation');
    for (const file of readdirSync(foundation)) {
      const target = join(foundation, file);
      unlinkSync(target);
      try {
        linkSync(source, target);
      } catch {
        copyFileSync(source, target);
      }
      ++linked;
    }
  }
  return linked;
}

// Every card's thumbnail URL (the hero's, at the size a card asks for), from the library on disk.
function heroThumbnails(dir) {
  const characters = join(dir, 'Characters');
  return readdirSync(characters).flatMap((name) => readdirSync(join(characters, name, 'Foundation'))
    .map((file) => `${assetUrl(join(characters, name, 'Foundation', file))}?thumb=x-large`));
}

function kibField(text, name) {
  const match = new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text);
  return match ? Number(match[1]) : null;
}

// RSS and PSS (MiB) of the web process(es) below the app.
function webProcessMemory(appPid) {
  const result = { pids: [], rss: 0, pss: null };
  for (const pid of processTree(appPid)) {
    let comm;
    try {
      comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      continue;
    }
    if (!comm.startsWith('WebKitWebProces')) continue;
    result.pids.push(pid);
    result.rss += kibField(readFileSync(`/proc/${pid}/status`, 'utf8'), 'VmRSS') / 1024;
    try {
      const pss = kibField(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss');
      if (pss !== null) result.pss = (result.pss ?? 0) + pss / 1024;
    } catch {
      // no smaps_rollup here
    }
  }
  return result;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function check(result) {
  if (result && result.error !== undefined) throw new Error(`in the page: ${result.error}`);
  return result;
}

// One tab switch to the characters, from the (empty) locations tab: the click's synchronous
// work (switchTab and renderCards), the time until the frame after it has been painted (the
// grid shows), and the time until the last card is in the grid (big grids get their cards a
// slice per frame after the first ones).
const timeTabSwitch = (session) => session.executeAsync(`
  const done = arguments[arguments.length - 1];
  const tab = (name) => document.querySelector('.tab[data-tab="' + name + '"]');
  const count = () => document.querySelectorAll('#cards-container .card[data-name]').length;
  tab('orte').click();
  requestAnimationFrame(() => setTimeout(() => {
    let frame;
    // Registered before the click, so it runs first in the next frame; the timeout it sets
    // fires once that frame has been painted.
    requestAnimationFrame(() => setTimeout(() => { frame = performance.now() - start; }, 0));
    const start = performance.now();
    tab('personen').click();
    const click = performance.now() - start;
    const first = count();
    let last = -1;
    const settle = () => {
      const now = count();
      if (frame !== undefined && now === last) {
        done({ click, frame, complete: performance.now() - start, first, cards: now });
        return;
      }
      last = now;
      requestAnimationFrame(() => setTimeout(settle, 0));
    };
    settle();
  }, 50));`);

const mib = (value) => (value === null ? 'n/a' : `${value.toFixed(1)} MiB`);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// A fresh HOME in `dir` whose settings name `library`.
function freshHome(dir, library) {
  const home = mkdtempSync(join(dir, 'home-'));
  const config = join(home, '.config', 'QuorivaneCharacterDashboard', 'config.json');
  mkdirSync(dirname(config), { recursive: true });
  writeFileSync(config, JSON.stringify({ rootFolder: library }));
  return home;
}

// One start of the app on `library` with the thumbnail cache in `cacheHome`, timed; then
// `work(session, figures)` before the window is closed. Answers the figures and what work
// answered.
async function withApp(dir, library, cacheHome, work = async () => undefined) {
  const home = freshHome(dir, library);
  const { app, ...started } = await launchTimed({ home, cacheHome });
  try {
    const { session } = app;
    await session.setTimeouts({ script: 58_000 });
    const origin = await windowOrigin((await waitForWindow(app.pid, 'main')).id);
    app.rect = { x: origin.x, y: origin.y, width: 1200, height: 800 };
    return { started, result: await work(session, app) };
  } finally {
    await app.close();
    rmSync(home, { recursive: true, force: true });
  }
}

// Scrolls at `speed` and reads the web process's memory before and 3 s after the pictures
// started by the scroll have settled.
async function scrollAndMeasure(session, app, speed, expected) {
  const before = webProcessMemory(app.pid);
  const scroll = await sampleScroll(session, { speed, seconds: scrollSeconds, expected, rect: app.rect });
  await settlePictures(session);
  await sleep(3000);
  return { before, scroll, after: webProcessMemory(app.pid), all: treeMemory(app.pid) };
}

function printMemory(count, { before, after, all, scroll }) {
  console.log(`${count} cards: web process pid(s) ${after.pids.join(', ') || 'not found'}`);
  console.log(`  scrolled ${Math.round(scroll.top)} px at ${scroll.speed} px/s in ${scroll.seconds.toFixed(1)} s` +
              `${scroll.toTheEnd ? ' (to the end)' : ' (stopped at the time budget)'}; ` +
              `pictures loaded ${scroll.loaded} of ${scroll.total}, with src ${scroll.withSrc}; ` +
              `grid ${scroll.scrollHeight} px high, viewport ${scroll.viewport} px`);
  console.log(`  before scrolling   RSS ${mib(before.rss)}   PSS ${mib(before.pss)}`);
  console.log(`  after scrolling    RSS ${mib(after.rss)}   PSS ${mib(after.pss)}`);
  console.log(`  all processes after scrolling   PSS ${mib(all.pss)} ` +
              `(${all.processes.map((p) => `${p.name} ${p.pss.toFixed(0)}`).join(', ')})`);
}

const png = greenPng();
console.log(`Card grid benchmark: hero ${png.length} bytes (1024 × 1024 PNG), ${launches} timed starts ` +
            `each, ${repetitions} timed tab switches, scrolls within ${scrollSeconds} s\n`);

const work = makeTempDir('quorivane-cards-bench-');
try {
  const manyLibrary = join(work, 'library-many');
  const fewLibrary = join(work, 'library-few');
  const linked = writeLibrary(manyLibrary, manyCards, png);
  writeLibrary(fewLibrary, fewCards, png);

  // The app's cache folder ($XDG_CACHE_HOME) is kept from run to run, as the bare window's
  // HOME is: the rest of it (Mesa's compiled shaders above all, seconds of work on a fresh
  // one) is made once by a discarded run of each. An empty thumbnail cache is this folder
  // without its thumbnails/.
  const cacheHome = join(work, 'cache');
  const emptyThumbnails = () => rmSync(join(cacheHome, 'thumbnails'), { recursive: true, force: true });

  // 1. Start-up: the bare window, the app with an empty thumbnail cache and with that cache
  // warm, in turn.
  const bareHome = mkdtempSync(join(work, 'bare-'));
  bareFirstPaint(bareHome);
  await withApp(work, manyLibrary, cacheHome);
  const starts = { bare: [], empty: [], warm: [] };
  for (let r = 0; r < launches; ++r) {
    starts.bare.push(bareFirstPaint(bareHome));
    emptyThumbnails();
    starts.empty.push((await withApp(work, manyLibrary, cacheHome)).started);
    starts.warm.push((await withApp(work, manyLibrary, cacheHome)).started);
  }

  // 2. An empty thumbnail cache, scrolled slowly; then every thumbnail is made, for the warm
  // run.
  emptyThumbnails();
  const slow = (await withApp(work, manyLibrary, cacheHome, async (session, app) => {
    const scroll = await sampleScroll(session, { speed: slowScroll, seconds: scrollSeconds, expected: manyCards,
                                                 rect: app.rect });
    const begin = performance.now();
    const fill = await fillThumbnailCache(session, heroThumbnails(manyLibrary));
    return { scroll, fill: { ...fill, seconds: (performance.now() - begin) / 1000 } };
  })).result;

  // 3. The warm cache: drawing the grid, then the quick scroll and the memory after it.
  const many = (await withApp(work, manyLibrary, cacheHome, async (session, app) => {
    await session.setWindowRect({ x: 0, y: 0, width: 1920, height: 1200 });
    check(await timeTabSwitch(session));  // warm-up
    const runs = [];
    for (let r = 0; r < repetitions; ++r) runs.push(check(await timeTabSwitch(session)));
    await session.setWindowRect({ x: 0, y: 0, width: 1200, height: 800 });
    // A freshly drawn grid at the top, settled before measuring.
    check(await timeTabSwitch(session));
    await sleep(2000);
    return { runs, ...await scrollAndMeasure(session, app, fastScroll, manyCards) };
  })).result;

  // 4. The few cards, the same way (their thumbnails are made as they show).
  const few = (await withApp(work, fewLibrary, cacheHome, async (session, app) => {
    await sleep(2000);
    return scrollAndMeasure(session, app, fastScroll, fewCards);
  })).result;

  const ms = (value) => `${value.toFixed(1)} ms`;
  const line = (label, values) => console.log(`  ${label.padEnd(22)}median ${ms(median(values))}   ` +
                                             `min ${ms(Math.min(...values))}   max ${ms(Math.max(...values))}`);
  const startFigure = (list) => median(list.map((x) => x.ms));
  const bare = median(starts.bare);
  console.log(`Start-up: from just before the program starts to every card on the first screen ` +
              `showing its picture (${launches} starts each, medians; target warm ≤ 1.5 × bare)`);
  line('bare window, paint', starts.bare);
  for (const [name, list] of [['empty cache', starts.empty], ['warm cache', starts.warm]]) {
    line(`app, ${name}`, list.map((x) => x.ms));
    console.log(`    ${list[0].visible} cards on screen; page started at ` +
                `${ms(median(list.map((x) => x.pageStartMs)))}, first looked at ` +
                `${ms(median(list.map((x) => x.firstLookMs)))}, cards seen at ` +
                `${ms(median(list.map((x) => x.gridMs)))}; dated: ${list.map((x) => x.how).join(', ')}`);
  }
  console.log(`  app / bare window   empty ${(startFigure(starts.empty) / bare).toFixed(2)}   ` +
              `warm ${(startFigure(starts.warm) / bare).toFixed(2)} (target warm ≤ 1.5)\n`);

  console.log(`Pictures drawn while scrolling ${linked} cards in a 1200 × 800 window (every 100 ms)`);
  console.log(`  ${describeScroll(`${slowScroll} px/s, empty cache`, slow.scroll)}`);
  console.log(`    then every thumbnail made through the page: ${slow.fill.urls} in ` +
              `${slow.fill.seconds.toFixed(1)} s, ${slow.fill.failed} failed`);
  console.log(`  ${describeScroll(`${fastScroll} px/s, warm cache (target ≥ 90 %)`, many.scroll)}\n`);

  const { runs } = many;
  console.log(`Drawing ${runs[0].cards} cards (characters tab click: switchTab + renderCards, ` +
              `${runs[0].first} cards at once, the rest a chunk per frame; target < 100 ms)`);
  line('click (synchronous)', runs.map((x) => x.click));
  line('grid painted', runs.map((x) => x.frame));
  line('all cards in the grid', runs.map((x) => x.complete));
  console.log('');

  console.log(`Web process memory after scrolling through the grid at ${fastScroll} px/s (target: ratio ≤ 1.2)`);
  printMemory(manyCards, many);
  printMemory(fewCards, few);
  const pssRatio = many.after.pss !== null && few.after.pss !== null ? many.after.pss / few.after.pss : null;
  console.log(`  ratio ${manyCards} / ${fewCards}   RSS ${(many.after.rss / few.after.rss).toFixed(2)}` +
              (pssRatio !== null ? `   PSS ${pssRatio.toFixed(2)}` : ''));
  // One line for the summary of `make bench`.
  const pct = (s) => (100 * s.screen.share).toFixed(1);
  const pagePct = (s) => (100 * s.share).toFixed(1);
  const allRatio = many.all.pss / few.all.pss;
  console.log(`  all processes, PSS   ${mib(many.all.pss)} / ${mib(few.all.pss)} = ${allRatio.toFixed(2)}` +
              `${allRatio <= 1.2 ? '' : ' MISSED'} (target ≤ 1.2)`);
  console.log(`RESULT cards_click_ms=${median(runs.map((x) => x.click)).toFixed(1)} ` +
              `cards_painted_ms=${median(runs.map((x) => x.frame)).toFixed(1)} ` +
              `cards_complete_ms=${median(runs.map((x) => x.complete)).toFixed(1)} ` +
              `cards_rss_ratio=${(many.after.rss / few.after.rss).toFixed(2)}` +
              (pssRatio !== null ? ` cards_pss_ratio=${pssRatio.toFixed(2)}` : '') +
              ` cards_start_empty_ms=${startFigure(starts.empty).toFixed(1)}` +
              ` cards_start_warm_ms=${startFigure(starts.warm).toFixed(1)}` +
              ` cards_start_bare_ms=${bare.toFixed(1)}` +
              ` cards_drawn_fast_pct=${pct(many.scroll)} cards_drawn_fast_end=${many.scroll.toTheEnd}` +
              ` cards_drawn_slow_pct=${pct(slow.scroll)} cards_drawn_slow_end=${slow.scroll.toTheEnd}` +
              ` cards_drawn_slow_px=${Math.round(slow.scroll.top)}` +
              ` cards_page_drawn_fast_pct=${pagePct(many.scroll)} cards_page_drawn_slow_pct=${pagePct(slow.scroll)}` +
              ` cards_all_pss_many_mib=${many.all.pss.toFixed(1)} cards_all_pss_few_mib=${few.all.pss.toFixed(1)}`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
