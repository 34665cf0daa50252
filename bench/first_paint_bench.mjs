// Time to first paint: the app against a bare WebKitGTK window (bench/bare_window.c, the
// same toolkit and web view loading an empty page from a custom scheme). Both are started
// the same way by quorivane-first-paint, which times, from just before the program starts,
// the mapping of its window and the first picture of that window that shows a painted page
// (see bench/first_paint.c). No WebDriver and no automation mode: the app starts as a user
// starts it, with a settings file naming a small sample library. Both share one fresh HOME;
// one run of each is discarded first (it makes the web view's data folders), then the two
// alternate. Prints medians and the ratio; asserts nothing.
//
// Run under an X display (bench/run-first-paint-bench.sh provides one):
//   node bench/first_paint_bench.mjs [--runs N]
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';

import { appBinary, makeTempDir } from '../tests/e2e/webdriver.mjs';

const { values: options } = parseArgs({ options: { runs: { type: 'string', default: '7' } } });
const runs = Number(options.runs);
const buildDir = dirname(appBinary);
const firstPaint = process.env.QUORIVANE_FIRST_PAINT ?? join(buildDir, 'bench', 'quorivane-first-paint');
const bareWindow = process.env.QUORIVANE_BARE_WINDOW ?? join(buildDir, 'bench', 'quorivane-bare-window');
const makeLibrary = process.env.QUORIVANE_MAKE_LIBRARY ?? join(buildDir, 'quorivane-make-library');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const home = makeTempDir('quorivane-first-paint-');
try {
  const library = join(home, 'Library');
  const made = spawnSync(makeLibrary, [library], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`quorivane-make-library failed: ${made.stderr}`);
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: library }));

  const env = { ...process.env, HOME: home };
  for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME']) delete env[name];
  const programs = { app: appBinary, bare: bareWindow };
  const once = (program) => {
    const run = spawnSync(firstPaint, [program], { env, encoding: 'utf8', timeout: 90_000 });
    const figures = /map_ms=([\d.]+) paint_ms=([\d.]+)/.exec(run.stdout ?? '');
    if (run.status !== 0 || !figures) {
      throw new Error(`quorivane-first-paint ${program} failed: ${run.stderr}${run.stdout}`);
    }
    return { map: Number(figures[1]), paint: Number(figures[2]) };
  };

  for (const program of Object.values(programs)) once(program);  // warm-up
  const times = { app: [], bare: [] };
  for (let r = 0; r < runs; ++r) {
    for (const [name, program] of Object.entries(programs)) times[name].push(once(program));
  }

  const ms = (value) => `${value.toFixed(0).padStart(6)} ms`;
  console.log(`First paint: ${runs} runs each, alternating, after one discarded run each; ` +
              'from just before the program starts');
  const row = (label, name) => {
    const paints = times[name].map((x) => x.paint);
    console.log(`  ${label.padEnd(44)} window mapped ${ms(median(times[name].map((x) => x.map)))}` +
                `   first paint ${ms(median(paints))}` +
                `   (min ${Math.min(...paints).toFixed(0)}, max ${Math.max(...paints).toFixed(0)})`);
  };
  row('app (sample library, 12 characters)', 'app');
  row('bare WebKitGTK window, empty page', 'bare');
  const app = median(times.app.map((x) => x.paint));
  const bare = median(times.bare.map((x) => x.paint));
  console.log(`  app / bare window   ${(app / bare).toFixed(2)} (medians)`);
  console.log(`\nRESULT first_paint_app_ms=${app.toFixed(1)} first_paint_bare_ms=${bare.toFixed(1)} ` +
              `first_map_app_ms=${median(times.app.map((x) => x.map)).toFixed(1)} ` +
              `first_map_bare_ms=${median(times.bare.map((x) => x.map)).toFixed(1)}`);
} finally {
  rmSync(home, { recursive: true, force: true });
}
