// The card grid's pictures as a person sees them, for bench/cards_bench.mjs:
//  - the share of the screen showing the cards' pictures, read from the screen's pixels every
//    100 ms (quorivane-screen-share; the heroes are spring green, bench/screen_pictures.mjs)
//    while a script in the page scrolls the grid from top to bottom at a set speed, against
//    the share once everything has settled in the middle of the grid; beside it the page's
//    own count (below), which says what the page has, not what the screen shows;
//  - the time from the app's start to every card on the first screen showing its picture;
//  - the first paint of a bare WebKitGTK window (bench/bare_window.c) as the baseline.
//
// The page's own count: a card counts as on screen when its picture area (the top of the
// card, 4:3 of its width) overlaps the viewport, and its picture as drawn when its <img> has a
// src, is complete and has a natural width: WebKit paints it in one of the next frames, which
// may come seconds later on a busy page. Whether the decoded
// picture is ready is not asked (img.decode() would start decoding pictures the page has not
// yet asked to be drawn, which would change what is measured). A scroll starts once every card
// is in the grid; a card whose chunk has not been drawn yet has no src and counts as not drawn.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

import { ScreenSampler, settledShare } from './screen_pictures.mjs';
import { App, Driver, Session, appBinary } from '../tests/e2e/webdriver.mjs';

const launcher = fileURLToPath(new URL('../tests/e2e/launch-app.sh', import.meta.url));

// In the page: the cards whose picture area overlaps the viewport, found by bisection over
// the grid's cards in document order (which is row order), and how many show their picture.
// Only the cards' own boxes are measured: their contents may be skipped by
// content-visibility, and measuring inside would lay them out.
function onScreen(cards) {
  const pictureArea = (card) => {
    const rect = card.getBoundingClientRect();
    return { top: rect.top, bottom: rect.top + rect.width * 0.75 };
  };
  let low = 0;
  let high = cards.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (pictureArea(cards[middle]).bottom <= 0) low = middle + 1;
    else high = middle;
  }
  let visible = 0;
  let drawn = 0;
  for (let i = low; i < cards.length; ++i) {
    const { top, bottom } = pictureArea(cards[i]);
    if (top >= innerHeight) break;
    if (bottom <= 0) continue;
    const img = cards[i].querySelector('img');
    if (!img) continue;
    ++visible;
    const src = img.getAttribute('src');
    if (src && img.complete && img.naturalWidth > 0) ++drawn;
  }
  return { visible, drawn };
}

const cardsQuery = "document.querySelectorAll('#cards-container .card[data-name]')";

// In the page: scrolls the grid from the top at `speed` px/s, a step every frame by the time
// since the start, until the bottom or `seconds`. Every 100 ms, before the frame's step, it
// counts what the last frame showed. A frame late by more than that has left the last one on
// the screen meanwhile: a sample then stands for as many 100 ms samples as went by.
// Runs on its own; the state is in window.__cardsBenchScroll.
const startScroll = (session, speed, seconds) => session.execute(`
  const [speed, seconds] = arguments;
  ${onScreen.toString()}
  const cards = [...${cardsQuery}];
  const scroller = document.scrollingElement;
  const state = { samples: 0, visible: 0, drawn: 0, shareSum: 0, full: 0, blank: 0, frames: 0,
                  longestFrame: 0, done: false };
  let shown = null;
  let shownAt = 0;
  // The screen of the last sample, held until \`now\`, as 100 ms samples.
  const hold = (now) => {
    if (shown === null) return;
    const times = Math.max(1, Math.round((now - shownAt) / 100));
    state.samples += times;
    state.visible += times * shown.visible;
    state.drawn += times * shown.drawn;
    const share = shown.visible > 0 ? shown.drawn / shown.visible : 1;
    state.shareSum += times * share;
    if (share === 1) state.full += times;
    if (shown.drawn === 0 && shown.visible > 0) state.blank += times;
  };
  window.__cardsBenchScroll = state;
  scroller.scrollTop = 0;
  let begin = null;
  let last = null;
  let next = 0;
  const step = (now) => {
    if (begin === null) begin = next = now;
    if (last !== null) state.longestFrame = Math.max(state.longestFrame, now - last);
    last = now;
    ++state.frames;
    if (now >= next) {
      next = Math.max(next + 100, now - 50);
      hold(now);
      shown = onScreen(cards);
      shownAt = now;
    }
    const end = scroller.scrollHeight - innerHeight;
    const elapsed = (now - begin) / 1000;
    const top = Math.min(end, speed * elapsed);
    state.top = scroller.scrollTop;
    state.end = end;
    state.seconds = elapsed;
    if (scroller.scrollTop >= end - 1 || elapsed > seconds) {
      hold(now + 100);
      state.toTheEnd = scroller.scrollTop >= end - 1;
      state.done = true;
      return;
    }
    scroller.scrollTop = top;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  return cards.length;`, [speed, seconds]);

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Scrolls the grid of `expected` cards at `speed` px/s within `seconds` and answers the
// counts: the mean share of drawn cards over the samples, the full and blank screens, by the
// page's count and, in `screen`, from the pixels of `rect` (the window on the screen).
export async function sampleScroll(session, { speed, seconds, expected, rect }) {
  // Every card must be in the grid first (a big grid drawn in chunks fills one per frame; a
  // windowed grid is as tall as all its cards at once).
  for (let waited = 0; ; waited += 200) {
    const count = await session.execute(`return ${cardsQuery}.length;`);
    const windowed = await session.execute("return document.querySelector('#cards-container.virtual-grid') !== null;");
    if (windowed || count >= expected || waited > 30_000) break;
    await sleep(200);
  }
  const sampler = new ScreenSampler(rect, { interval: 100 });
  const began = Date.now();
  const cards = await startScroll(session, speed, seconds);
  for (;;) {
    await sleep(1000);
    const state = await session.execute('return window.__cardsBenchScroll;');
    if (!state.done) continue;
    const ended = Date.now();
    const readings = (await sampler.stop()).filter((r) => r.at >= began && r.at <= ended);
    const screen = await screenFigures(session, rect, readings);
    const share = state.shareSum / Math.max(1, state.samples);
    const imgs = await session.execute(`
      const imgs = [...document.querySelectorAll('#cards-container img')];
      return { total: imgs.length, withSrc: imgs.filter((img) => img.getAttribute('src')).length,
               loaded: imgs.filter((img) => img.getAttribute('src') && img.complete && img.naturalWidth > 0).length,
               scrollHeight: document.scrollingElement.scrollHeight, viewport: innerHeight };`);
    return { ...state, share, cards, speed, ...imgs, screen };
  }
}

// The readings of a scroll set against the screen once everything has settled in the middle
// of the grid (rows of cards from top to bottom; the top of the page has the header, the end
// a last row that may be short): the mean share of that (each reading capped at 1), the
// screens fully drawn (98 % or more) and those without any picture.
async function screenFigures(session, rect, readings) {
  const top = await session.execute(`const scroller = document.scrollingElement;
    const top = scroller.scrollTop;
    scroller.scrollTop = (scroller.scrollHeight - innerHeight) / 2;
    return top;`);
  await settlePictures(session, 30_000);
  const { share: settled } = await settledShare(rect, { timeout: 30_000 });
  await session.execute('document.scrollingElement.scrollTop = arguments[0];', [top]);
  const shares = readings.map((r) => Math.min(1, r.share / settled));
  return {
    settled,
    share: shares.reduce((a, b) => a + b, 0) / Math.max(1, shares.length),
    // Screens that had not changed since the reading before: the page did not follow the scroll.
    still: readings.filter((r, i) => i > 0 && r.hash === readings[i - 1].hash).length,
    full: shares.filter((x) => x >= 0.98).length,
    blank: shares.filter((x) => x < 0.02).length,
    samples: shares.length,
  };
}

export function describeScroll(label, s) {
  return `${label}: ${(100 * s.screen.share).toFixed(1)} % of the pictures shown on the screen (mean of ` +
         `${s.screen.samples} readings of the pixels against ${(100 * s.screen.settled).toFixed(1)} % of the window ` +
         `once settled; ${s.screen.full} screens fully drawn, ${s.screen.blank} without any picture, ` +
         `${s.screen.still} unchanged from the one before); ` +
         `the page's own count (img complete): ${(100 * s.share).toFixed(1)} % of the cards on screen drawn (mean of ${s.samples} ` +
         `samples, ${s.visible} cards seen; ${s.full} screens fully drawn, ${s.blank} without any ` +
         `picture); scrolled ${Math.round(s.top)} of ${Math.round(s.end)} px in ${s.seconds.toFixed(1)} s ` +
         `${s.toTheEnd ? '(to the end)' : '(stopped at the time budget)'}, ${s.frames} frames, ` +
         `longest ${s.longestFrame.toFixed(0)} ms`;
}

// Waits until every card on screen shows its picture (at most `ms`). Pictures further away
// are lazy and may never load without a scroll.
export async function settlePictures(session, ms = 15_000) {
  for (let waited = 0; waited < ms; waited += 200) {
    const { visible, drawn } = await session.execute(`${onScreen.toString()}
      return onScreen([...${cardsQuery}]);`);
    if (drawn === visible) return;
    await sleep(200);
  }
}

// Starts the app with `home` and the thumbnail cache under `cacheHome`, and times from just
// before the driver starts it to the first frame in which every card on screen shows its
// picture. The page is watched from the moment the driver lets scripts in; were the pictures
// shown already by then, the figure is an upper bound, which `how` says (WebKit keeps no
// resource timing of the asset scheme's loads to date them by). Answers the running app and
// the figures.
export async function launchTimed({ home, cacheHome }) {
  const app = new App();
  app.home = home;
  app.recordDir = app.tempDir('quorivane-run-');
  const env = { ...process.env, HOME: home, XDG_CACHE_HOME: cacheHome,
                QUORIVANE_E2E_APP: appBinary, QUORIVANE_E2E_RECORD: app.recordDir };
  delete env.XDG_CONFIG_HOME;
  delete env.XDG_DATA_HOME;
  try {
    app.driver = await Driver.start(env);
    const start = performance.timeOrigin + performance.now();
    app.session = await app.whileRunning(Session.start(app.driver, { binary: launcher }));
    await app.session.setTimeouts({ script: 58_000 });
    const seen = await app.session.executeAsync(`
      const done = arguments[arguments.length - 1];
      ${onScreen.toString()}
      const firstLook = performance.now();
      let looks = 0;
      let grid = null;
      const look = () => {
        ++looks;
        const { visible, drawn } = onScreen([...${cardsQuery}]);
        if (visible > 0 && grid === null) grid = performance.now();
        if (performance.now() - firstLook > 55_000) {
          done({ missing: visible - drawn, visible, looks });
          return;
        }
        if (visible > 0 && drawn === visible) {
          done({ at: performance.timeOrigin + performance.now(), origin: performance.timeOrigin,
                 firstLook: performance.timeOrigin + firstLook, grid: performance.timeOrigin + grid,
                 looks, visible });
          return;
        }
        requestAnimationFrame(look);
      };
      look();`);
    let ms = seen.at - start;
    let how = 'watched';
    if (seen.missing !== undefined) {
      ms = NaN;
      how = `${seen.missing} of ${seen.visible} not shown within 55 s`;
    } else if (seen.looks === 1) {
      how = 'at most (shown before the first look)';
    }
    await app.session.waitUntilReady();
    return { app, ms, how, visible: seen.visible, firstLookMs: seen.firstLook - start,
             pageStartMs: seen.origin - start, gridMs: seen.grid - start };
  } catch (error) {
    const log = app.log();
    await app.close();
    throw new Error(`The application could not be started: ${error.message}\n${log}`, { cause: error });
  }
}

// The first paint of the bare WebKitGTK window from just before it starts, with `home`, by
// the same watcher as bench/first_paint_bench.mjs.
export function bareFirstPaint(home) {
  const buildDir = join(appBinary, '..');
  const firstPaint = process.env.QUORIVANE_FIRST_PAINT ?? join(buildDir, 'bench', 'quorivane-first-paint');
  const bare = process.env.QUORIVANE_BARE_WINDOW ?? join(buildDir, 'bench', 'quorivane-bare-window');
  const env = { ...process.env, HOME: home };
  for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME']) delete env[name];
  const run = spawnSync(firstPaint, [bare], { env, encoding: 'utf8', timeout: 90_000 });
  const paint = /paint_ms=([\d.]+)/.exec(run.stdout ?? '');
  if (run.status !== 0 || !paint) throw new Error(`quorivane-first-paint failed: ${run.stderr}${run.stdout}`);
  return Number(paint[1]);
}

// Loads the thumbnail of every card's picture through the page, two at a time, so that the
// cache holds all of them. Answers how many were asked for and how many failed.
export async function fillThumbnailCache(session, listed = null) {
  // The cards' thumbnails: those the bench lists (a windowed grid holds only the cards near the
  // view), else those of the cards in the page.
  await session.execute(`
    const urls = arguments[0] ?? [...document.querySelectorAll('#cards-container img[data-src]')]
      .map((img) => img.getAttribute('data-src'));
    const state = { urls: urls.length, failed: 0, done: false };
    window.__cardsBenchFill = state;
    let next = 0;
    const one = () => {
      if (next >= urls.length) return Promise.resolve();
      const picture = new Image();
      picture.src = urls[next++];
      return new Promise((loaded) => {
        picture.onload = loaded;
        picture.onerror = () => { ++state.failed; loaded(); };
      }).then(one);
    };
    Promise.all([one(), one()]).then(() => { state.done = true; });`, [listed]);
  for (;;) {
    await sleep(1000);
    const state = await session.execute('return window.__cardsBenchFill;');
    if (state.done) return state;
  }
}
