// Bridge round trips in the real window, measured in the page with performance.now():
//  1. 1,000 sequential small calls (get_root_folder), median and 90th percentile, next to the
//     same number of fetches of an embedded page file (the scheme without the command hop);
//  2. one large answer (about 10 MB) next to the page's own JSON.parse of the same text, and
//     the same call less the command's own work on the host (timed with quorivane-call).
// Several repetitions; medians are reported. Prints figures only, asserts nothing.
//
// Run under an X display (bench/run-bridge-bench.sh provides one):
//   node bench/bridge_bench.mjs [--repetitions N] [--calls N] [--megabytes N]
//                               [--big-command NAME [--big-args JSON] [--root-folder DIR]]
// By default the large answer is get_root_folder reading a settings file whose root folder
// is a long string; --big-command measures any other command instead, with DIR as the root
// folder in the settings (a library scan of a sample library, say).
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';

import { App, appBinary } from '../tests/e2e/webdriver.mjs';

const { values: options } = parseArgs({
  options: {
    repetitions: { type: 'string', default: '5' },
    calls: { type: 'string', default: '1000' },
    megabytes: { type: 'string', default: '10' },
    'big-command': { type: 'string' },
    'big-args': { type: 'string', default: '{}' },
    'root-folder': { type: 'string' },
  },
});
const repetitions = Number(options.repetitions);
const calls = Number(options.calls);
const megabytes = Number(options.megabytes);

function writeSettings(app, rootFolder) {
  mkdirSync(dirname(app.configFile), { recursive: true });
  writeFileSync(app.configFile, JSON.stringify({ rootFolder }));
}

// Where the large answer comes from: a command and its arguments, after any preparation.
const bigAnswerSources = {
  // get_root_folder reads the settings afresh on every call, so a settings file with a huge
  // root folder gives a huge answer without any other command.
  settings: {
    describe: () => `get_root_folder with a ${megabytes} MB root folder in the settings`,
    prepare(app) {
      const unit = '/Characters/Élise Moonwhisper/picture 0001.png';
      const size = megabytes * 1e6;
      const rootFolder = unit.repeat(Math.ceil(size / Buffer.byteLength(unit))).slice(0, size);
      writeSettings(app, rootFolder);
      return { command: 'get_root_folder', args: {} };
    },
  },
  command: {
    describe: () => `${options['big-command']} ${options['big-args']}`,
    prepare(app) {
      if (options['root-folder']) writeSettings(app, options['root-folder']);
      return { command: options['big-command'], args: JSON.parse(options['big-args']) };
    },
  },
};
const bigAnswer = options['big-command'] ? bigAnswerSources.command : bigAnswerSources.settings;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const ms = (value) => `${value.toFixed(Math.abs(value) < 10 ? 3 : 0)} ms`;

// Durations of `count` sequential bridge calls (or, for the baseline, fetches of a page file),
// and their mean from one batch timed as a whole.
//
// WebKit gives the page a clock in whole milliseconds, too coarse for sub-millisecond calls.
// So each call starts at a tick edge, and where it ended within its last tick is found by
// counting clock reads up to the next edge, against the number of reads a whole tick takes.
const timeSmallCalls = (session, kind, count) => session.executeAsync(`
  const [kind, count, done] = arguments;
  const now = () => performance.now();
  function nextEdge() {
    const tick = now();
    let reads = 0, value;
    while ((value = now()) === tick) ++reads;
    return { at: value, reads };
  }
  function readsPerTick() {
    const reads = [];
    nextEdge();
    for (let i = 0; i < 25; ++i) reads.push(nextEdge().reads);
    return reads.sort((a, b) => a - b)[12];
  }
  (async () => {
    const once = kind === 'bridge'
      ? () => window.quorivane.invoke('get_root_folder', {})
      : () => fetch('quorivane://localhost/styles.css').then((response) => response.text());
    for (let i = 0; i < 50; ++i) await once();  // warm-up
    const batchStart = now();
    for (let i = 0; i < count; ++i) await once();
    const mean = (now() - batchStart) / count;

    let perTick = readsPerTick();
    const durations = new Float64Array(count);
    let edge = nextEdge().at;
    for (let i = 0; i < count; ++i) {
      await once();
      const tick = now();
      const next = nextEdge();
      durations[i] = tick + 1 - Math.min(next.reads / perTick, 1) - edge;
      edge = next.at;
      if (i % 100 === 99) {
        perTick = readsPerTick();
        edge = nextEdge().at;
      }
    }
    return { mean, durations: Array.from(durations) };
  })().then(done, (error) => done({ error: String(error) }));`, [kind, count]);

// The host's own share of a call, without the bridge. A scan is timed in-process by the
// scan benchmark (scan and JSON, warm cache). Any other command runs through quorivane-call,
// whose wall time less that of a trivial command (the process start) estimates its work.
function hostTime(app, command, args, runs) {
  const scanBench = join(dirname(appBinary), 'bench', 'quorivane-scan-bench');
  if (command === 'scan_structure' && options['root-folder'] && existsSync(scanBench)) {
    const run = spawnSync(scanBench, [options['root-folder'], '--repetitions', String(runs)],
                          { encoding: 'utf8', maxBuffer: 1 << 26 });
    const total = /^total:\s+([\d.]+) ms/m.exec(run.stdout ?? '');
    if (total) return { ms: Number(total[1]), how: 'in-process scan and JSON, quorivane-scan-bench' };
  }
  const tool = process.env.QUORIVANE_CALL ?? join(dirname(appBinary), 'quorivane-call');
  if (!existsSync(tool)) return null;
  const env = { ...process.env, HOME: app.home };
  delete env.XDG_CONFIG_HOME;
  const wall = (name, callArgs) => {
    const times = [];
    for (let r = 0; r < runs; ++r) {
      const start = process.hrtime.bigint();
      spawnSync(tool, [name, JSON.stringify(callArgs)], { env, stdio: 'ignore' });
      times.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    return median(times);
  };
  return { ms: Math.max(0, wall(command, args) - wall('get_root_folder', {})),
           how: 'quorivane-call, less its process start' };
}

// One large call and the page's own JSON.parse of the same text.
const timeLargeCall = (session, command, args) => session.executeAsync(`
  const [command, args, done] = arguments;
  (async () => {
    const start = performance.now();
    const value = await window.quorivane.invoke(command, args);
    const call = performance.now() - start;
    const text = JSON.stringify(value);
    const parseStart = performance.now();
    JSON.parse(text);
    const parse = performance.now() - parseStart;
    return { call, parse, bytes: new TextEncoder().encode(text).length };
  })().then(done, (error) => done({ error: String(error) }));`, [command, args]);

function check(result) {
  if (result && result.error !== undefined) throw new Error(`in the page: ${result.error}`);
  return result;
}

const app = await App.launch();
try {
  const { session } = app;
  await session.setTimeouts({ script: 300_000 });
  console.log(`Bridge benchmark: ${repetitions} repetitions, medians over repetitions\n`);

  // Small calls, against a settings file of ordinary size.
  writeSettings(app, '/home/user/Pictures/Quorivane');
  const small = {};
  for (const kind of ['bridge', 'fetch']) small[kind] = { medians: [], p90s: [], means: [] };
  for (let r = 0; r < repetitions; ++r) {
    for (const kind of ['bridge', 'fetch']) {
      const { mean, durations } = check(await timeSmallCalls(session, kind, calls));
      small[kind].medians.push(median(durations));
      small[kind].p90s.push(percentile(durations, 90));
      small[kind].means.push(mean);
    }
  }
  const line = (label, kind) => console.log(
    `  ${label.padEnd(21)}median ${ms(median(small[kind].medians))}   ` +
    `p90 ${ms(median(small[kind].p90s))}   mean of a batch ${ms(median(small[kind].means))}`);
  console.log(`${calls} sequential get_root_folder calls (target: median < 1 ms)`);
  line('bridge call', 'bridge');
  line('page file fetch', 'fetch');
  console.log(`  bridge / fetch       ` +
              `${(median(small.bridge.medians) / median(small.fetch.medians)).toFixed(2)} (medians)\n`);

  // One large answer.
  const { command, args } = bigAnswer.prepare(app);
  const large = [];
  check(await timeLargeCall(session, command, args));  // warm-up
  for (let r = 0; r < repetitions; ++r) large.push(check(await timeLargeCall(session, command, args)));
  const callMedian = median(large.map((x) => x.call));
  const parseMedian = median(large.map((x) => x.parse));
  console.log(`Large answer: ${bigAnswer.describe()} (target: ratio ≤ 2)`);
  console.log(`  answer size          ${(large[0].bytes / 1e6).toFixed(2)} MB`);
  console.log(`  bridge call          median ${ms(callMedian)}`);
  console.log(`  JSON.parse in page   median ${ms(parseMedian)}`);
  console.log(`  call / parse         ${(callMedian / parseMedian).toFixed(2)} ` +
              `(median of per-run ratios ${median(large.map((x) => x.call / x.parse)).toFixed(2)})`);

  // The bridge's own share: the call less the command's work on the host.
  const host = hostTime(app, command, args, Math.max(repetitions, 5));
  if (host !== null) {
    console.log(`  command on the host  median ${ms(host.ms)} (${host.how})`);
    console.log(`  bridge + parse       ${ms(callMedian - host.ms)}: ` +
                `${((callMedian - host.ms) / parseMedian).toFixed(2)} × parse`);
  }

  // For bench/summary.mjs.
  const figures = {
    bridge_call_ms: median(small.bridge.medians), bridge_p90_ms: median(small.bridge.p90s),
    bridge_fetch_ms: median(small.fetch.medians), bridge_large_command: command,
    bridge_large_mb: large[0].bytes / 1e6, bridge_large_ms: callMedian, bridge_parse_ms: parseMedian,
    ...(host === null ? {} : { bridge_host_ms: host.ms }),
  };
  console.log(`\nRESULT ${Object.entries(figures).map(([key, value]) =>
    `${key}=${typeof value === 'number' ? Number(value.toFixed(3)) : value}`).join(' ')}`);
} finally {
  await app.close();
}
