// The card grid in the real window:
//  1. drawing 5,000 cards, timed in the page with performance.now(). renderCards() is not
//     reachable from outside the page's modules, so a click on the characters tab is timed
//     (switchTab: tab classes, the home view, then renderCards), and the time to the next
//     frame besides (style, layout and paint of the grid);
//  2. the web process's memory (RSS, PSS) after scrolling through 5,000 cards whose heroes
//     are 1024 × 1024 PNGs, next to the same figure for 20 such cards.
// Each library is written with quorivane-make-library; one generated PNG is hard-linked as
// every character's hero, under its own folder, so that each card has its own URL.
// Prints figures and ratios only, asserts nothing.
//
// Run under an X display (bench/run-cards-bench.sh provides one):
//   node bench/cards_bench.mjs [--cards N] [--few N] [--repetitions N] [--scroll-seconds N]
import { spawnSync } from 'node:child_process';
import {
  copyFileSync, linkSync, mkdirSync, readdirSync, readFileSync, rmSync, unlinkSync, writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';
import { deflateSync } from 'node:zlib';

import { App, appBinary, makeTempDir } from '../tests/e2e/webdriver.mjs';

const { values: options } = parseArgs({
  options: {
    cards: { type: 'string', default: '5000' },
    few: { type: 'string', default: '20' },
    repetitions: { type: 'string', default: '7' },
    'scroll-seconds': { type: 'string', default: '240' },
  },
});
const manyCards = Number(options.cards);
const fewCards = Number(options.few);
const repetitions = Number(options.repetitions);
const scrollSeconds = Number(options['scroll-seconds']);

const makeLibrary = process.env.QUORIVANE_MAKE_LIBRARY ??
  join(dirname(appBinary), 'quorivane-make-library');

// A valid 1024 × 1024 RGB PNG: a gradient (small on disk; decoded it is 4 MB like any other).
function bigPng(size = 1024) {
  const crcTable = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  const crc = (bytes) => {
    let c = -1;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;  // bit depth
  header[9] = 2;  // RGB
  const row = 1 + size * 3;
  const raw = Buffer.alloc(row * size);
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const at = y * row + 1 + x * 3;
      raw[at] = x >> 2;
      raw[at + 1] = y >> 2;
      raw[at + 2] = (x + y) >> 3;
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level: 6 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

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

// The app's process and all its descendants, by /proc.
function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    found.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return found;
}

function kibField(text, name) {
  const match = new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text);
  return match ? Number(match[1]) : null;
}

// RSS and PSS (MiB) of the web process(es) below the app.
function webProcessMemory(appPid) {
  const result = { pids: [], rss: 0, pss: null };
  for (const pid of descendants(appPid)) {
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

// Scrolls the grid from top to bottom a viewport at a time, waiting at each step until the
// pictures it has started have loaded (at most 0.25 s), within a time budget.
// Each call goes on from where the last stopped (the driver waits 60 s at most for an answer).
const scrollOn = (session, seconds, fromTop) => session.executeAsync(`
  const [seconds, fromTop, done] = arguments;
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  (async () => {
    const scroller = document.scrollingElement;
    const begin = performance.now();
    let steps = 0;
    if (fromTop) scroller.scrollTop = 0;
    for (;;) {
      await frame();
      const waitUntil = performance.now() + 250;
      for (;;) {
        const pending = [...document.querySelectorAll('#cards-container img[src]')]
          .some((img) => !img.complete);
        if (!pending || performance.now() > waitUntil) break;
        await sleep(20);
      }
      ++steps;
      if (scroller.scrollTop + innerHeight >= scroller.scrollHeight - 2) break;
      if (performance.now() - begin > seconds * 1000) break;
      scroller.scrollTop += Math.max(200, Math.floor(innerHeight * 0.9));
    }
    const end = scroller.scrollTop + innerHeight >= scroller.scrollHeight - 2;
    const imgs = [...document.querySelectorAll('#cards-container img')];
    return {
      steps, timedOut: !end, seconds: (performance.now() - begin) / 1000,
      scrollHeight: scroller.scrollHeight, viewport: innerHeight,
      withSrc: imgs.filter((img) => img.src).length,
      loaded: imgs.filter((img) => img.src && img.complete && img.naturalWidth > 0).length,
      total: imgs.length,
    };
  })().then(done, (error) => done({ error: String(error) }));`, [seconds, fromTop]);

async function scrollThrough(session, seconds) {
  let total = null;
  for (let left = seconds; ;) {
    const part = check(await scrollOn(session, Math.min(left, 40), total === null));
    left -= part.seconds;
    if (total !== null) part.steps += total.steps, part.seconds += total.seconds;
    total = part;
    if (!part.timedOut || left <= 0) return total;
  }
}

const mib = (value) => (value === null ? 'n/a' : `${value.toFixed(1)} MiB`);

async function runLibrary(count, png, { timeDraw }) {
  const dir = makeTempDir(`quorivane-cards-bench-${count}-`);
  try {
    const library = join(dir, 'library');
    const linked = writeLibrary(library, count, png);
    const home = join(dir, 'home');
    const config = join(home, '.config', 'QuorivaneCharacterDashboard', 'config.json');
    mkdirSync(dirname(config), { recursive: true });
    writeFileSync(config, JSON.stringify({ rootFolder: library }));

    const app = await App.launch({ home });
    try {
      const { session } = app;
      await session.setTimeouts({ script: 58_000 });
      await session.setWindowRect({ x: 0, y: 0, width: 1920, height: 1200 });
      const shown = await session.execute(
        `return document.querySelectorAll('#cards-container .card[data-name]').length;`);
      const out = { count, linked, shown };

      if (timeDraw) {
        check(await timeTabSwitch(session));  // warm-up
        const runs = [];
        for (let r = 0; r < repetitions; ++r) runs.push(check(await timeTabSwitch(session)));
        out.click = runs.map((x) => x.click);
        out.frame = runs.map((x) => x.frame);
        out.complete = runs.map((x) => x.complete);
        out.first = runs[0].first;
        out.drawn = runs[0].cards;
      }

      // Back to the top of a freshly drawn grid, then settle before measuring.
      check(await timeTabSwitch(session));
      await new Promise((r) => setTimeout(r, 2000));
      out.before = webProcessMemory(app.pid);
      out.scroll = await scrollThrough(session, scrollSeconds);
      await new Promise((r) => setTimeout(r, 3000));
      out.after = webProcessMemory(app.pid);
      return out;
    } finally {
      await app.close();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function printMemory(result) {
  const { count, before, after, scroll } = result;
  console.log(`${count} cards: web process pid(s) ${after.pids.join(', ') || 'not found'}`);
  console.log(`  scrolled ${scroll.steps} steps in ${scroll.seconds.toFixed(1)} s` +
              `${scroll.timedOut ? ' (stopped at the time budget)' : ' (to the end)'}; ` +
              `pictures loaded ${scroll.loaded} of ${scroll.total}, with src ${scroll.withSrc}; ` +
              `grid ${scroll.scrollHeight} px high, viewport ${scroll.viewport} px`);
  console.log(`  before scrolling   RSS ${mib(before.rss)}   PSS ${mib(before.pss)}`);
  console.log(`  after scrolling    RSS ${mib(after.rss)}   PSS ${mib(after.pss)}`);
}

const png = bigPng();
console.log(`Card grid benchmark: hero ${png.length} bytes (1024 × 1024 PNG), ` +
            `${repetitions} timed tab switches\n`);

const many = await runLibrary(manyCards, png, { timeDraw: true });
const few = await runLibrary(fewCards, png, { timeDraw: false });

const ms = (value) => `${value.toFixed(1)} ms`;
console.log(`Drawing ${many.drawn} cards (characters tab click: switchTab + renderCards, ` +
            `${many.first} cards at once, the rest a chunk per frame; target < 100 ms)`);
const line = (label, values) => console.log(`  ${label.padEnd(22)}median ${ms(median(values))}   ` +
                                           `min ${ms(Math.min(...values))}   max ${ms(Math.max(...values))}`);
line('click (synchronous)', many.click);
line('grid painted', many.frame);
line('all cards in the grid', many.complete);
console.log('');

console.log('Web process memory after scrolling through the grid (target: ratio ≤ 2)');
printMemory(many);
printMemory(few);
console.log(`  ratio ${many.count} / ${few.count}   RSS ${(many.after.rss / few.after.rss).toFixed(2)}` +
            (many.after.pss !== null && few.after.pss !== null
              ? `   PSS ${(many.after.pss / few.after.pss).toFixed(2)}` : ''));
// One line for the summary of `make bench`.
console.log(`RESULT cards_click_ms=${median(many.click).toFixed(1)} ` +
            `cards_painted_ms=${median(many.frame).toFixed(1)} ` +
            `cards_complete_ms=${median(many.complete).toFixed(1)} ` +
            `cards_rss_ratio=${(many.after.rss / few.after.rss).toFixed(2)}` +
            (many.after.pss !== null && few.after.pss !== null
              ? ` cards_pss_ratio=${(many.after.pss / few.after.pss).toFixed(2)}` : ''));
