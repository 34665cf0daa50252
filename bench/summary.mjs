// Runs every benchmark, shows each one's own output as it comes, and ends with one table of
// the figures and ratios measured in this run. Each benchmark reports its figures in a line
// `RESULT key=value ...`; the card grid benchmark's card count and memory figures are read
// from its printed lines.
//
//   node bench/summary.mjs [--build-dir DIR] [--only scan,bridge,paint,cards,gallery,import,image-info,thumbnails,thumbnail-queue,index,live,search,export]
// (`make bench` runs it with the build folder.) Exits 1 when a benchmark failed; what it did
// not measure shows as "–".
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { cpus, loadavg, totalmem, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const { values: options } = parseArgs({
  options: {
    'build-dir': { type: 'string', default: join(here, '..', 'build') },
    only: { type: 'string' },
  },
});
const build = resolve(options['build-dir']);
const scanLibrary = join(process.env.TMPDIR ?? tmpdir(), 'quorivane-scan-bench-library');
const env = {
  ...process.env,
  QUORIVANE_DASHBOARD: join(build, 'quorivane-dashboard'),
  QUORIVANE_CALL: join(build, 'quorivane-call'),
  QUORIVANE_MAKE_LIBRARY: join(build, 'quorivane-make-library'),
};

// In this order: the scan benchmark writes the library that the bridge benchmark scans.
const benches = [
  { name: 'scan', command: [join(build, 'bench', 'quorivane-scan-bench')] },
  { name: 'bridge', command: ['sh', join(here, 'run-bridge-bench.sh'), '--big-command', 'scan_structure',
                              '--root-folder', scanLibrary] },
  { name: 'paint', command: ['sh', join(here, 'run-first-paint-bench.sh')] },
  { name: 'cards', command: ['sh', join(here, 'run-cards-bench.sh')] },
  { name: 'gallery', command: ['sh', join(here, 'run-gallery-bench.sh')] },
  { name: 'import', command: [join(build, 'bench', 'quorivane-import-bench')] },
  { name: 'image-info', command: [join(build, 'bench', 'quorivane-image-info-bench')] },
  { name: 'thumbnails', command: [join(build, 'bench', 'quorivane-thumbnail-bench')] },
  { name: 'thumbnail-queue', command: [join(build, 'bench', 'quorivane-thumbnail-queue-bench')] },
  { name: 'index', command: [join(build, 'bench', 'quorivane-search-index-bench')] },
  { name: 'live', command: ['sh', join(here, 'run-live-bench.sh')] },
  { name: 'search', command: ['sh', join(here, 'run-search-bench.sh')] },
  { name: 'export', command: [join(build, 'bench', 'quorivane-training-set-bench')] },
].filter(({ name }) => !options.only || options.only.split(',').includes(name));

// Runs one benchmark, passing its output through, and answers its output and status.
function run([program, ...args]) {
  return new Promise((done) => {
    const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      output += chunk;
      process.stdout.write(chunk);
    });
    child.on('error', (error) => done({ output, status: `${error.message}` }));
    child.on('close', (code, signal) => done({ output, status: code === 0 ? 0 : signal ?? code }));
  });
}

// Every key=value of the RESULT lines.
function results(output) {
  const found = {};
  for (const line of output.split('\n')) {
    if (!line.startsWith('RESULT ')) continue;
    for (const pair of line.slice(7).trim().split(/\s+/)) {
      const at = pair.indexOf('=');
      if (at > 0) found[pair.slice(0, at)] = pair.slice(at + 1);
    }
  }
  return found;
}

// The card grid benchmark's card count and memory, from the lines it prints.
function cardsFigures(output) {
  const found = {};
  found.cards_count = Number(/^Drawing (\d+) cards/m.exec(output)?.[1] ?? NaN);
  // One block per library: "N cards: web process ...", its scroll line, then its memory.
  const blocks = output.split(/^(?=\d+ cards: web process)/m).slice(1);
  const memory = blocks.map((block) => ({
    count: Number(/^(\d+) cards/.exec(block)[1]),
    rss: Number(/after scrolling\s+RSS ([\d.]+) MiB/.exec(block)?.[1] ?? NaN),
    pss: Number(/after scrolling\s+RSS [\d.]+ MiB\s+PSS ([\d.]+) MiB/.exec(block)?.[1] ?? NaN),
    loaded: /pictures loaded (\d+ of \d+)/.exec(block)?.[1],
    end: /\(to the end\)/.test(block),
  }));
  if (memory.length === 2) {
    const [many, few] = memory;
    Object.assign(found, {
      cards_many: many.count, cards_few: few.count,
      cards_many_rss_mib: many.rss, cards_few_rss_mib: few.rss,
      cards_many_pss_mib: many.pss, cards_few_pss_mib: few.pss,
      cards_many_loaded: many.loaded?.replace(' of ', '/'), cards_many_to_end: many.end,
    });
  }
  return found;
}

function machine() {
  const text = (path) => {
    try {
      return readFileSync(path, 'utf8').trim();
    } catch {
      return '?';
    }
  };
  const os = /^PRETTY_NAME="?([^"\n]*)/m.exec(text('/etc/os-release'))?.[1] ?? '?';
  return `${cpus().length} CPUs (${cpus()[0]?.model ?? '?'}), ${(totalmem() / 2 ** 30).toFixed(0)} GiB RAM, ` +
         `${os} (${text('/etc/debian_version')})`;
}

const startLoad = loadavg()[0];
const figures = {};
const failed = new Set();
for (const bench of benches) {
  console.log(`\n=== ${bench.name}: ${bench.command.join(' ')}\n`);
  const { output, status } = await run(bench.command);
  if (status !== 0) {
    failed.add(bench.name);
    console.log(`\n=== ${bench.name} failed (${status})`);
  }
  Object.assign(figures, bench.name === 'cards' ? { ...cardsFigures(output), ...results(output) }
                                                : results(output));
}

// The table ---------------------------------------------------------------------------------

const f = (key) => (figures[key] === undefined ? NaN : Number(figures[key]));
const ms = (value) => (Number.isNaN(value) ? '–'
  : value < 10 ? `${value.toFixed(3)} ms` : `${value.toFixed(0)} ms`);
const mib = (value) => (Number.isNaN(value) ? '–' : `${value.toFixed(0)} MiB`);
const ratio = (a, b) => (Number.isNaN(a / b) ? '–' : (a / b).toFixed(2));
const count = (value) => (Number.isNaN(value) ? '?' : value.toLocaleString('en'));
const rate = (files, bytes, value) => `${ms(value)} (${(bytes / 1e6 / (value / 1e3)).toFixed(0)} MB/s, ` +
                                      `${(files / (value / 1e3)).toFixed(0)} files/s)`;
const ran = (name) => benches.some((bench) => bench.name === name);

const rows = [];
const row = (bench, what, measured, baseline, r, target) => {
  if (ran(bench)) rows.push([what, measured, baseline, r, target]);
};
row('scan', `Library scan + JSON (${count(f('scan_items'))} items, ${count(f('scan_pictures'))} pictures)`,
    ms(f('scan_total_ms')), `raw walk ${ms(f('scan_baseline_ms'))}`,
    ratio(f('scan_total_ms'), f('scan_baseline_ms')), '≤ 1.5');
row('bridge', 'Bridge round trip, get_root_folder (median; p90)',
    `${ms(f('bridge_call_ms'))}; ${ms(f('bridge_p90_ms'))}`, `page file fetch ${ms(f('bridge_fetch_ms'))}`,
    ratio(f('bridge_call_ms'), f('bridge_fetch_ms')), 'median < 1 ms');
row('bridge', `Large answer: ${figures.bridge_large_command ?? '?'}, ${f('bridge_large_mb').toFixed(1)} MB`,
    ms(f('bridge_large_ms')), `page's JSON.parse ${ms(f('bridge_parse_ms'))}`,
    ratio(f('bridge_large_ms'), f('bridge_parse_ms')), '≤ 2');
if (figures.bridge_host_ms !== undefined) {
  row('bridge', '  the same less the host\'s own work', ms(f('bridge_large_ms') - f('bridge_host_ms')),
      `page's JSON.parse ${ms(f('bridge_parse_ms'))}`,
      ratio(f('bridge_large_ms') - f('bridge_host_ms'), f('bridge_parse_ms')), '');
}
row('paint', 'First paint from process start (window mapped)',
    `${ms(f('first_paint_app_ms'))} (${ms(f('first_map_app_ms'))})`,
    `bare WebKitGTK window ${ms(f('first_paint_bare_ms'))} (${ms(f('first_map_bare_ms'))})`,
    ratio(f('first_paint_app_ms'), f('first_paint_bare_ms')), '');
row('cards', `Drawing ${count(f('cards_count'))} cards: tab click; grid painted; all cards in`,
    `${ms(f('cards_click_ms'))}; ${ms(f('cards_painted_ms'))}; ${ms(f('cards_complete_ms'))}`,
    '', '', '< 100 ms');
// " MISSED" after a figure whose target is not met (nothing when the figure is missing).
const missedUnless = (value, met) => (Number.isNaN(value) || met ? '' : ' MISSED');
const percent = (value) => (Number.isNaN(value) ? '–' : `${value.toFixed(1)} %`);
const toEnd = (key) => (figures[key] === 'true' ? '' : ', time budget');
row('cards', `Card pictures on screen scrolling at 2,000 px/s, warm cache (pixels)${toEnd('cards_drawn_fast_end')}`,
    `${percent(f('cards_drawn_fast_pct'))}${f('cards_drawn_fast_pct') < 90 ? ' MISSED' : ''}`,
    `page's own count (img complete) ${percent(f('cards_page_drawn_fast_pct'))}`, '', '≥ 90 %');
row('cards', `  at 630 px/s, empty cache (${count(f('cards_drawn_slow_px'))} px${toEnd('cards_drawn_slow_end')})`,
    percent(f('cards_drawn_slow_pct')), `page's own count ${percent(f('cards_page_drawn_slow_pct'))}`, '', '');
row('cards', 'First screen of pictures from process start, warm cache', ms(f('cards_start_warm_ms')),
    `bare WebKitGTK window ${ms(f('cards_start_bare_ms'))}`,
    ratio(f('cards_start_warm_ms'), f('cards_start_bare_ms')), '≤ 1.5');
row('cards', '  the same, empty cache', ms(f('cards_start_empty_ms')),
    `bare WebKitGTK window ${ms(f('cards_start_bare_ms'))}`,
    ratio(f('cards_start_empty_ms'), f('cards_start_bare_ms')), '');
const given = (key, fallback) => (figures[key] === undefined ? fallback : figures[key]);
row('cards', `Web process PSS after scrolling ${count(f('cards_many'))} cards ` +
             `(${figures.cards_many_loaded ?? '?'} pictures loaded${figures.cards_many_to_end === true ? '' : ', time budget'})`,
    mib(f('cards_many_pss_mib')), `${count(f('cards_few'))} cards ${mib(f('cards_few_pss_mib'))}`,
    given('cards_pss_ratio', ratio(f('cards_many_pss_mib'), f('cards_few_pss_mib'))), '≤ 1.2');
row('cards', '  the same as RSS', mib(f('cards_many_rss_mib')), `${mib(f('cards_few_rss_mib'))}`,
    given('cards_rss_ratio', ratio(f('cards_many_rss_mib'), f('cards_few_rss_mib'))), '');
const allPss = f('cards_all_pss_many_mib') / f('cards_all_pss_few_mib');
row('cards', `PSS of all the app's processes after scrolling ${count(f('cards_many'))} cards`,
    mib(f('cards_all_pss_many_mib')), `${count(f('cards_few'))} cards ${mib(f('cards_all_pss_few_mib'))}`,
    `${ratio(f('cards_all_pss_many_mib'), f('cards_all_pss_few_mib'))}${missedUnless(allPss, allPss <= 1.2)}`, '≤ 1.2');
// The big gallery: each figure beside its reference of the same run; geeqie's rows only where
// it is installed.
const geeqie = figures.gallery_geeqie === 'true';
const over = (a, b, target) => (Number.isNaN(a / b) ? '–' : `${(a / b).toFixed(2)}${a / b <= target ? '' : ' MISSED'}`);
for (const cache of ['empty', 'warm']) {
  const open = f(`gallery_open_${cache}_ms`);
  row('gallery', `Gallery of 20,000: click on the card → first screen drawn, ${cache} cache`, ms(open),
      geeqie ? `geeqie start → first screen ${ms(f(`gallery_open_geeqie_${cache}_ms`))}` : 'geeqie not installed',
      geeqie ? over(open, f(`gallery_open_geeqie_${cache}_ms`), 1) : '–', '≤ 1.0');
  row('gallery', `  the same against the 20-picture gallery, ${cache} cache`, ms(open),
      `20 pictures ${ms(f(`gallery_open_few_${cache}_ms`))}`, over(open, f(`gallery_open_few_${cache}_ms`), 2), '≤ 2');
  row('gallery', `  100,000 pictures against 20,000, ${cache} cache`, ms(f(`gallery_open_most_${cache}_ms`)),
      `20,000 pictures ${ms(open)}`, over(f(`gallery_open_most_${cache}_ms`), open, 2), '≤ 2');
}
const pct = (value) => (Number.isNaN(value) ? '–' : `${value.toFixed(1)} %`);
const scrollWarm = f('gallery_scroll_warm_pct');
row('gallery', 'Gallery of 20,000: pictures on screen scrolling 2,000 px/s, warm (pixels)',
    `${pct(scrollWarm)}${Number.isNaN(scrollWarm) || scrollWarm >= 95 ? '' : ' MISSED'}`,
    geeqie ? `geeqie ${pct(f('gallery_scroll_geeqie_warm_pct'))}` : 'geeqie not installed', '', '≥ 95 %');
row('gallery', '  the same, a screen unchanged for 100 ms counted as none', pct(f('gallery_scroll_moving_warm_pct')),
    geeqie ? `geeqie ${pct(f('gallery_scroll_geeqie_moving_warm_pct'))}` : 'geeqie not installed', '', '');
const scrollEmpty = f('gallery_scroll_empty_pct');
const geeqieEmpty = f('gallery_scroll_geeqie_empty_pct');
row('gallery', '  the same, empty cache',
    `${pct(scrollEmpty)}${geeqie && scrollEmpty < geeqieEmpty ? ' MISSED' : ''}`,
    geeqie ? `geeqie ${pct(geeqieEmpty)}` : 'geeqie not installed', '', '≥ geeqie');
for (const phase of ['open', 'scroll']) {
  const late = Math.max(f(`gallery_key_${phase}_empty_ms`), f(`gallery_key_${phase}_warm_ms`));
  row('gallery', `Gallery of 20,000: latest key while ${phase === 'open' ? 'opening' : 'scrolling'} (longest frame)`,
      `${ms(late)}${late > 100 ? ' MISSED' : ''} (${ms(Math.max(f(`gallery_frame_${phase}_empty_ms`),
                                                                   f(`gallery_frame_${phase}_warm_ms`)))})`,
      '', '', '≤ 100 ms');
}
const pss = f('gallery_pss_warm_mib');
row('gallery', 'Gallery of 20,000: PSS of all processes after the scroll, warm', mib(pss),
    `20 pictures ${mib(f('gallery_pss_few_warm_mib'))}`, over(pss, f('gallery_pss_few_warm_mib'), 1.2), '≤ 1.2');
row('gallery', '  the same against geeqie after the same scroll', mib(pss),
    geeqie ? `geeqie ${mib(f('gallery_pss_geeqie_warm_mib'))}` : 'geeqie not installed',
    geeqie ? over(pss, f('gallery_pss_geeqie_warm_mib'), 1) : '–', '≤ 1.0');
row('gallery', '  the same, empty cache, against geeqie', mib(f('gallery_pss_empty_mib')),
    geeqie ? `geeqie ${mib(f('gallery_pss_geeqie_empty_mib'))}` : 'geeqie not installed',
    geeqie ? over(f('gallery_pss_empty_mib'), f('gallery_pss_geeqie_empty_mib'), 1) : '–', '≤ 1.0');
for (const [set, label] of [['large', '2 MB'], ['small', `${f('import_small_kib')} KiB`]]) {
  const files = f(`import_${set}_files`);
  const bytes = files * (set === 'large' ? 2e6 : f('import_small_kib') * 1024);
  const importRatio = f(`import_${set}_ms`) / f(`import_${set}_cp_sync_ms`);
  row('import', `Import ${count(files)} files of ${label} (copy_files_to_folder)`,
      rate(files, bytes, f(`import_${set}_ms`)), `cp + sync -f ${ms(f(`import_${set}_cp_sync_ms`))}`,
      `${ratio(f(`import_${set}_ms`), f(`import_${set}_cp_sync_ms`))}${missedUnless(importRatio, importRatio <= 1.5)}`,
      '≤ 1.5');
}

const perSecond = (files, value) => `${ms(value)} (${(files / (value / 1e3)).toFixed(0)} pictures/s)`;
// A ratio and, where it is below its target, "MISSED".
const atLeast = (a, b, target) => (Number.isNaN(a / b) ? '–'
  : `${(a / b).toFixed(2)}${a / b >= target ? '' : ' MISSED'}`);
row('image-info', `read_image_info over ${count(f('image_info_count'))} pictures with generation data`,
    perSecond(f('image_info_count'), f('image_info_ms')),
    `Pillow Image.open().info ${ms(f('image_info_pillow_ms'))}`,
    atLeast(f('image_info_pillow_ms'), f('image_info_ms'), 4), '≥ 4 (Pillow / ours)');
const microseconds = (value) => (Number.isNaN(value) ? '–' : `${value.toFixed(1)} µs`);
for (const key of Object.keys(figures).filter((k) => /^image_info_.+_pillow_us$/.test(k)).sort()) {
  const generator = key.slice('image_info_'.length, -'_pillow_us'.length);
  row('image-info', `  ${generator} files (${count(f(`image_info_${generator}_count`))}), a picture`,
      microseconds(f(`image_info_${generator}_us`)), `Pillow ${microseconds(f(key))}`,
      atLeast(f(key), f(`image_info_${generator}_us`), 2), '≥ 2 (Pillow / ours)');
}
const thumbnailRatio = f('thumbnail_vips_ms') / f('thumbnail_ms');
row('thumbnails', `Thumbnails of ${count(f('thumbnail_count'))} pictures, empty cache (2 threads)`,
    perSecond(f('thumbnail_count'), f('thumbnail_ms')),
    `${figures.thumbnail_vips_processes ?? '?'} vipsthumbnail processes at once ` +
    `${perSecond(f('thumbnail_count'), f('thumbnail_vips_ms'))}`,
    `${ratio(f('thumbnail_vips_ms'), f('thumbnail_ms'))}${missedUnless(thumbnailRatio, thumbnailRatio >= 0.8)}`,
    '≥ 0.8 (rate / its rate)');
const waiting = count(f('thumbnail_queue_waiting'));
const firstRatio = f('thumbnail_burst_first_ms') / f('thumbnail_burst_first_empty_ms');
row('thumbnail-queue', `New burst's first thumbnail, ${waiting} older waiting (2 makers)`,
    `${ms(f('thumbnail_burst_first_ms'))}${missedUnless(firstRatio, firstRatio <= 2)}`,
    `empty queue ${ms(f('thumbnail_burst_first_empty_ms'))}; first in, first out ` +
    `${ms(f('thumbnail_burst_first_fifo_ms'))}`,
    ratio(f('thumbnail_burst_first_ms'), f('thumbnail_burst_first_empty_ms')), '≤ 2');
const warmRatio = f('thumbnail_warm_ms') / f('thumbnail_warm_idle_ms');
row('thumbnail-queue', `  cached thumbnail answered, ${waiting} waiting to be made`,
    `${ms(f('thumbnail_warm_ms'))}${missedUnless(warmRatio, warmRatio <= 2)}`,
    `none waiting ${ms(f('thumbnail_warm_idle_ms'))}`,
    ratio(f('thumbnail_warm_ms'), f('thumbnail_warm_idle_ms')), '≤ 2');
row('index', `Search index, first indexing of ${count(f('index_count'))} pictures`,
    `${ms(f('index_first_ms'))}${missedUnless(f('index_first_ms'), f('index_first_ms') <= 2 * f('index_read_ms'))}`,
    `read_image_info alone ${ms(f('index_read_ms'))}`,
    ratio(f('index_first_ms'), f('index_read_ms')), '≤ 2');
row('index', '  re-index, nothing changed',
    `${ms(f('index_reindex_ms'))}${missedUnless(f('index_reindex_ms'), f('index_reindex_ms') <= 2 * f('index_scan_ms'))}`,
    `scan_library alone ${ms(f('index_scan_ms'))}`, ratio(f('index_reindex_ms'), f('index_scan_ms')),
    '≤ 2');
for (const [kind, label] of [['common_word', 'common word'], ['rare_word', 'rare word'],
  ['three_words', 'three words'], ['prefix', 'prefix'], ['phrase', 'phrase'],
  ['nowhere', 'word found nowhere'], ['file_name', 'file name']]) {
  const median = f(`index_search_${kind}_median_ms`);
  const p99 = f(`index_search_${kind}_p99_ms`);
  const missed = missedUnless(median, median <= 5) || missedUnless(p99, p99 <= 20);
  row('index', `  search_library host time, ${label} (median; p99)`, `${ms(median)}; ${ms(p99)}${missed}`,
      '', '', 'median ≤ 5 ms, p99 ≤ 20 ms');
}
row('index', '  index size on disk', mib(f('index_size_mib')), '', '', '');
for (const [size, label] of [['small', 'small library'], ['large', '100,800-picture library']]) {
  const median = f(`live_${size}_median_ms`);
  row('live', `Picture written → its tile visible, ${label} (median; p90)`,
      `${ms(median)}; ${ms(f(`live_${size}_p90_ms`))}${missedUnless(median, median <= 300)}`, '', '',
      'median ≤ 300 ms');
}
// A missed target is said in the row itself.
const within = (value, target) => (Number.isNaN(value) ? '' : value <= target ? '' : ' MISSED');
row('search', `Keystroke to painted filter result on ${count(f('search_cards'))} cards (median)`,
    `${ms(f('search_key_ms'))}${within(f('search_key_ms'), 50)}`,
    `plain field, same page ${ms(f('search_key_bare_ms'))}`, ratio(f('search_key_ms'), f('search_key_bare_ms')),
    '≤ 50 ms');
row('search', 'Picture results on 100,800 indexed pictures: last key → strip painted (median; p90)',
    `${ms(f('search_pictures_ms'))}; ${ms(f('search_pictures_p90_ms'))}${within(f('search_pictures_ms'), 300)}`,
    `the ${f('search_pause_ms')} ms pause it holds`, ratio(f('search_pictures_ms'), f('search_pause_ms')), '≤ 300 ms');
row('export', `Training-set export of ${count(f('export_count'))} pictures (${count(f('export_mb'))} MB), hard links`,
    ms(f('export_ms')), `cp -r ${ms(f('export_cp_ms'))}`, ratio(f('export_ms'), f('export_cp_ms')), '');
row('export', '  into /dev/shm, another file system: copies', ms(f('export_shm_ms')),
    `cp -r ${ms(f('export_shm_cp_ms'))}`, ratio(f('export_shm_ms'), f('export_shm_cp_ms')), '');

const header = ['Figure', 'Measured', 'Baseline (same run)', 'Ratio', 'Target'];
const widths = header.map((title, i) => Math.max(title.length, ...rows.map((r) => r[i].length)));
const line = (cells) => `| ${cells.map((cell, i) => cell.padEnd(widths[i])).join(' | ')} |`;
console.log(`\n=== Summary: ${machine()}; load average ${startLoad.toFixed(1)} at the start, ` +
            `${loadavg()[0].toFixed(1)} at the end\n`);
console.log(line(header));
console.log(line(widths.map((width) => '-'.repeat(width))));
for (const r of rows) console.log(line(r));
if (failed.size > 0) {
  console.log(`\nFailed: ${[...failed].join(', ')}`);
  process.exitCode = 1;
}
