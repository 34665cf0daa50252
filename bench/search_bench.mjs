// The search field in the real window, typed into with real key events (xdotool on the X
// display):
//  1. keystroke to painted filter result on 5,000 cards: for each key, the time from its
//     keydown reaching the page (performance.now() in a listener that runs before the page's
//     own) to the end of the first frame after it (a timeout set from that frame's
//     requestAnimationFrame fires once the frame has been painted), over words typed letter by
//     letter and deleted again; against the same keys typed into a plain text field the bench
//     adds to the same page, which the page does not listen to (a bare paint of this page);
//  2. picture results on 100,000 indexed pictures: words typed at 12 keys a second into the
//     field, once the search index has been read; the time from the last key to the end of the
//     first frame painted with the strip of pictures found for the whole text (the page asks
//     the host after a pause of 120 ms, so that pause is part of the figure), and to the first
//     of its pictures drawn.
// The 5,000 cards are quorivane-make-library's (one picture each); the 100,000 pictures are the
// scan benchmark's library ($TMPDIR/quorivane-scan-bench-library, 2,800 items, 100,800
// pictures), generated as that benchmark does when it is missing. Each start of the app gets
// a fresh HOME (a fresh index and thumbnail cache). Figures only; nothing is asserted.
//
// Run under an X display (bench/run-search-bench.sh provides one):
//   node bench/search_bench.mjs [--cards N] [--rounds N] [--parts cards,pictures]
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, makeTempDir, waitFor } from '../tests/e2e/webdriver.mjs';
import { generate, largeLibrary, prepareLargeLibrary } from './large-library.mjs';
import { focus, waitForWindow } from '../tests/e2e/x11.mjs';

const { values: options } = parseArgs({
  options: {
    cards: { type: 'string', default: '5000' },
    rounds: { type: 'string', default: '3' },
    parts: { type: 'string', default: 'cards,pictures' },
  },
});
const cardCount = Number(options.cards);
const rounds = Number(options.rounds);
const parts = options.parts.split(',');

// The page's pause after the last key before it asks the host for pictures (ui/controllers/search.js).
const searchPause = 120;

const xdotool = (...args) => {
  const run = spawnSync('xdotool', args, { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed: ${run.stderr}`);
};

const median = (values) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const nearestRank = (values, share) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil(share * sorted.length) - 1)];
};

// Starts the app on `library` with a fresh HOME, 1200 × 800, its window given the keyboard.
async function start(library) {
  const home = makeTempDir('quorivane-search-bench-home-');
  const config = join(home, '.config', 'QuorivaneCharacterDashboard', 'config.json');
  mkdirSync(dirname(config), { recursive: true });
  writeFileSync(config, JSON.stringify({ rootFolder: library }));
  const app = await App.launch({ home });
  await app.session.setWindowRect({ x: 0, y: 0, width: 1200, height: 800 });
  const { id } = await waitForWindow(app.pid, 'main');
  await focus(id);
  return { app, home };
}

async function stop({ app, home }) {
  await app.close();
  rmSync(home, { recursive: true, force: true });
}

// Notes every keydown in the page, before the page's own listeners, and the end of the frame
// painted after it.
const watchKeys = (session) => session.execute(`
  window.benchKeys = [];
  document.addEventListener('keydown', (event) => {
    const key = { key: event.key, down: performance.now(), painted: null };
    window.benchKeys.push(key);
    requestAnimationFrame(() => setTimeout(() => {
      key.painted = performance.now();
    }, 0));
  }, { capture: true });
  const bare = document.createElement('input');
  bare.id = 'bench-bare-field';
  bare.type = 'text';
  bare.style.cssText = 'position: fixed; right: 1rem; bottom: 1rem; z-index: 10; width: 12rem';
  document.body.append(bare);`);

// Presses each key of `keys` (xdotool key names) and answers, per key, the time from its
// keydown to the frame painted after it and the cards then in the grid.
async function pressEach(session, keys) {
  const timed = [];
  for (const { key, kind } of keys) {
    const before = await session.execute('return window.benchKeys.length;');
    xdotool('key', '--clearmodifiers', key);
    const noted = await waitFor(() => session.execute(
      'const k = window.benchKeys[arguments[0]]; return k && k.painted !== null ? k : null;', [before]),
    { timeout: 20_000, what: `the frame after the key ${key}` });
    timed.push({ key, kind, ms: noted.painted - noted.down });
    // The later chunks of a grid come a frame at a time: they are in before the next key.
    await sleep(400);
  }
  return timed;
}

// A word typed letter by letter and deleted again: the keys, each with what it does to the grid
// (narrows it, widens it, or brings the whole grid back).
const typedAndDeleted = (word) => [
  ...[...word].map((c) => ({ key: c === ' ' ? 'space' : c, kind: 'narrows' })),
  ...[...word].map((_, i) => ({ key: 'BackSpace', kind: i === word.length - 1 ? 'whole' : 'widens' })),
];

async function measureCards() {
  const scratch = makeTempDir('quorivane-search-bench-');
  const library = join(scratch, 'library');
  generate(library, ['--characters', String(cardCount), '--locations', '0', '--projects', '0', '--pictures', '1']);
  const started = await start(library);
  try {
    const { session } = started.app;
    await waitFor(() => session.execute(
      'return document.querySelectorAll("#cards-container .card[data-name]").length;').then((n) => n === cardCount),
    { timeout: 60_000, what: 'the whole grid' });
    await sleep(2000);
    await watchKeys(session);
    // Words typed letter by letter and deleted again: "anna 2" narrows 5,000 cards to the Annas
    // and then to "Anna 2", "Anna 20"...; the last BackSpace brings back all 5,000.
    const words = ['anna 2', 'vicki 11', 'zoe'];
    const filtered = [];
    const bare = [];
    for (let round = 0; round < rounds; ++round) {
      await session.execute('document.getElementById("search-field").focus();');
      for (const word of words) filtered.push(...await pressEach(session, typedAndDeleted(word)));
      await session.execute('document.getElementById("bench-bare-field").focus();');
      for (const word of words) bare.push(...await pressEach(session, typedAndDeleted(word)));
    }
    return { filtered, bare };
  } finally {
    await stop(started);
    rmSync(scratch, { recursive: true, force: true });
  }
}

// Waits until the index has been read: the progress bar shown (a fresh HOME has a fresh index),
// then hidden for `quiet` ms on end; a bar not seen within `unseen` ms is taken as nothing to read.
async function indexSettled(session, { quiet = 3000, unseen = 20_000, budget = 30 * 60_000 } = {}) {
  const begin = Date.now();
  let hiddenSince = null;
  let seen = false;
  while (Date.now() - begin < budget) {
    const hidden = await session.execute(`
      const bar = document.getElementById('index-progress');
      return !bar || bar.classList.contains('hidden') || bar.offsetParent === null;`);
    if (!hidden) {
      seen = true;
      hiddenSince = null;
    } else {
      hiddenSince ??= Date.now();
    }
    if ((seen || Date.now() - begin >= unseen) && hiddenSince !== null && Date.now() - hiddenSince >= quiet) {
      return (hiddenSince - begin) / 1000;
    }
    await sleep(200);
  }
  throw new Error('the search index was still being read at the end of the time budget');
}

// Notes the keydowns, and when the strip of pictures was drawn anew (with the field's text
// then), the end of the frame painted after that, and when its first picture was drawn.
const watchStrip = (session) => session.execute(`
  window.benchKeys = [];
  window.benchStrips = [];
  document.addEventListener('keydown', () => window.benchKeys.push(performance.now()), { capture: true });
  const grid = document.getElementById('search-pictures-grid');
  new MutationObserver(() => {
    const img = grid.querySelector('img');
    if (!img) return;
    const strip = { at: performance.now(), text: document.getElementById('search-field').value,
                    count: grid.children.length, painted: null, picture: null };
    window.benchStrips.push(strip);
    requestAnimationFrame(() => setTimeout(() => { strip.painted = performance.now(); }, 0));
    const look = () => {
      if (img.complete && img.naturalWidth > 0) strip.picture = performance.now();
      else if (performance.now() - strip.at < 10000) requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }).observe(grid, { childList: true });`);

async function measurePictures() {
  const how = prepareLargeLibrary();
  const started = await start(largeLibrary);
  try {
    const { session } = started.app;
    const indexSeconds = await indexSettled(session);
    await watchStrip(session);
    // File names of the library's pictures ("shot 012.png", "angle 003.png", "portrait 001.png").
    const queries = ['shot 012', 'angle 003', 'portrait 001', 'shot 007', 'angle 011', 'portrait 002'];
    const runs = [];
    for (let round = 0; round < rounds; ++round) {
      for (const query of queries) {
        await session.execute(`
          const field = document.getElementById('search-field');
          field.focus();
          field.value = '';
          field.dispatchEvent(new Event('input'));
          window.benchKeys = [];
          window.benchStrips = [];`);
        await sleep(500);
        xdotool('type', '--delay', '83', query);
        const result = await waitFor(() => session.execute(`
          const last = window.benchKeys.at(-1);
          const strip = window.benchStrips.find((s) => s.text === arguments[0] && s.at > last);
          if (window.benchKeys.length < arguments[0].length || !strip || strip.painted === null) return null;
          return { last, strip };`, [query]), { timeout: 20_000, what: `the strip for "${query}"` });
        await sleep(1000);
        const { strip } = await session.execute(
          'return { strip: window.benchStrips.find((s) => s.text === arguments[0]) };', [query]);
        runs.push({ query, shown: strip.painted - result.last, drawn: strip.picture === null ? null : strip.picture - result.last,
                    frame: strip.painted - strip.at, count: strip.count });
      }
    }
    return { how, indexSeconds, runs };
  } finally {
    await stop(started);
  }
}

console.log(`Search benchmark: real key events (xdotool) into the real window, ${rounds} rounds\n`);
const result = [];
if (parts.includes('cards')) {
  const { filtered, bare } = await measureCards();
  const line = (label, list) => console.log(`  ${label.padEnd(34)}median ${median(list).toFixed(1)} ms   ` +
    `p90 ${nearestRank(list, 0.9).toFixed(1)} ms   max ${Math.max(...list).toFixed(1)} ms   (${list.length} keys)`);
  const figure = median(filtered.map((k) => k.ms));
  const base = median(bare.map((k) => k.ms));
  console.log(`Keystroke to painted filter result on ${cardCount.toLocaleString('en')} cards (target: median ≤ 50 ms)`);
  line('search field, every key', filtered.map((k) => k.ms));
  line('  letters typed', filtered.filter((k) => k.kind === 'narrows').map((k) => k.ms));
  line('  letters deleted', filtered.filter((k) => k.kind === 'widens').map((k) => k.ms));
  line(`  last letter deleted (all ${cardCount} back)`, filtered.filter((k) => k.kind === 'whole').map((k) => k.ms));
  line('plain field on the same page', bare.map((k) => k.ms));
  console.log(`  each (search field): ${filtered.map((k) => `${k.key} ${k.ms.toFixed(0)}`).join(', ')}`);
  console.log(`  ${figure <= 50 ? 'met' : 'MISSED'}: median ${figure.toFixed(1)} ms, ` +
              `${(figure / base).toFixed(2)} × the plain field's ${base.toFixed(1)} ms\n`);
  result.push(`search_key_ms=${figure.toFixed(1)} search_key_bare_ms=${base.toFixed(1)} ` +
              `search_key_p90_ms=${nearestRank(filtered.map((k) => k.ms), 0.9).toFixed(1)} search_cards=${cardCount}`);
}
if (parts.includes('pictures')) {
  const { how, indexSeconds, runs } = await measurePictures();
  const shown = runs.map((r) => r.shown);
  const drawn = runs.map((r) => r.drawn).filter((v) => v !== null);
  const figure = median(shown);
  console.log(`Picture results on ${largeLibrary} (${how}; 2,800 items, 100,800 pictures), ` +
              `index read in ${indexSeconds.toFixed(1)} s; the page waits ${searchPause} ms after the last key ` +
              '(target: median ≤ 300 ms)');
  console.log(`  last key → strip painted        median ${figure.toFixed(1)} ms   p90 ` +
              `${nearestRank(shown, 0.9).toFixed(1)} ms   max ${Math.max(...shown).toFixed(1)} ms   (${shown.length} searches)`);
  if (drawn.length > 0) {
    console.log(`  last key → first picture drawn  median ${median(drawn).toFixed(1)} ms   p90 ` +
                `${nearestRank(drawn, 0.9).toFixed(1)} ms (thumbnails made as asked, fresh cache)`);
  }
  console.log(`  of which from the strip drawn to its frame painted: median ${median(runs.map((r) => r.frame)).toFixed(1)} ms; ` +
              'before that the pause, search_library, the bridge and the drawing of the tiles');
  console.log(`  each: ${runs.map((r) => `${r.query} ${r.shown.toFixed(0)} ms (${r.count})`).join(', ')}`);
  console.log(`  ${figure <= 300 ? 'met' : 'MISSED'}: median ${figure.toFixed(1)} ms, ` +
              `${(figure - searchPause).toFixed(1)} ms after the pause\n`);
  result.push(`search_pictures_ms=${figure.toFixed(1)} search_pictures_p90_ms=${nearestRank(shown, 0.9).toFixed(1)} ` +
              `search_pause_ms=${searchPause}` +
              (drawn.length > 0 ? ` search_pictures_drawn_ms=${median(drawn).toFixed(1)}` : ''));
}
// One line for the summary of `make bench`.
console.log(`RESULT ${result.join(' ')}`);
