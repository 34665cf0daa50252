// 200 bridge calls in flight at once in the real window: scans, creations, prompt updates,
// imports and path look-ups. Every call must settle with its own answer, the page must stay
// usable meanwhile, and the disk must end up as the calls describe. Figures are printed as
// diagnostics; nothing here is timed.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import {
  assetUrl, makeTempDir, metaText, withApp,
} from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = join(here, '..', '..', 'build');
const callBinary = resolve(process.env.QUORIVANE_CALL ?? join(buildDir, 'quorivane-call'));
const makeLibraryBinary =
  resolve(process.env.QUORIVANE_MAKE_LIBRARY ?? join(buildDir, 'quorivane-make-library'));

const entries = (folder) => readdirSync(folder).sort();

// Every path under `dir` whose name starts with "." (a temporary file left behind).
function hiddenLeftovers(dir) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.name.startsWith('.')) found.push(join(entry.parentPath ?? entry.path, entry.name));
  }
  return found;
}

// Every picture URL of a scan answer.
const scanUrls = (structure) => [...structure.personen, ...structure.orte].flatMap(
  (item) => [item.heroImage, ...item.angles, ...item.shots].filter((url) => url !== null),
).concat(structure.projekte.flatMap((item) => item.shots));

test('200 calls in flight at once all settle, the page stays usable, and the disk shows them all', { timeout: 240_000 }, async (t) => {
  const dir = makeTempDir('quorivane-load-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  const made = spawnSync(makeLibraryBinary, [root, '--characters', '120', '--locations', '40',
                                             '--projects', '0', '--pictures', '6'],
                         { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  // No "Projects" yet: the project creations race to make it.
  rmSync(join(root, 'Projects'), { recursive: true });
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  const charactersFolder = join(root, 'Characters');
  const locationsFolder = join(root, 'Locations');
  const characters = entries(charactersFolder);
  const locations = entries(locationsFolder);
  const existingMeta = (folder) => JSON.parse(readFileSync(join(folder, '_meta.json'), 'utf8'));

  // Small real files to import, each with contents of its own.
  const downloads = join(home, 'Downloads');
  mkdirSync(downloads);
  const source = (i) => {
    const path = join(downloads, `bild ${i} ü.png`);
    const bytes = Buffer.alloc(64 + ((i * 977) % 20_000));
    for (let k = 0; k < bytes.length; ++k) bytes[k] = (k * 31 + i * 7) & 0xff;
    writeFileSync(path, bytes);
    return path;
  };

  const calls = [];      // [command, args] in the order they are started
  const expected = [];   // per call: the exact answer, or a check of the answer
  const exactly = (answer) => (actual) => assert.deepEqual(actual, answer);
  const add = (command, args, check) => {
    calls.push([command, args]);
    expected.push(check);
  };

  // Creations with distinct names; the projects link to existing items.
  const created = [];
  for (let i = 0; i < 30; ++i) {
    const name = `Neu ${i} Ærø`;
    const shortPrompt = `prompt ${i}\n"zitat" \\ tab\t`;
    add('create_person', { name, shortPrompt }, exactly({ ok: true, value: null }));
    created.push({ key: `c:${name}`, folder: join(charactersFolder, name),
                   sub: ['Angles', 'Foundation', 'Shots'], meta: metaText(name, shortPrompt, [], []) });
  }
  for (let i = 0; i < 20; ++i) {
    const name = `Ort ${i} Café`;
    add('create_location', { name, shortPrompt: `ort ${i}` }, exactly({ ok: true, value: null }));
    created.push({ key: `l:${name}`, folder: join(locationsFolder, name),
                   sub: ['Angles', 'Foundation', 'Shots'], meta: metaText(name, `ort ${i}`, [], []) });
  }
  for (let i = 0; i < 20; ++i) {
    const name = `Projekt ${i}`;
    const personen = [characters[i], characters[i + 1]];
    const orte = [locations[i % locations.length]];
    add('create_project', { name, personen, orte }, exactly({ ok: true, value: null }));
    created.push({ key: `p:${name}`, folder: join(root, 'Projects', name), sub: ['Shots', 'Videos'],
                   meta: metaText(name, '', personen, orte) });
  }

  // Prompt updates of existing items: 20 items once, 10 items twice at the same time (either
  // may win, but the record must be whole).
  const prompts = [];  // { folder, candidates: the record texts it may end with }
  const update = (itemType, folder, name, candidates) => {
    for (const shortPrompt of candidates) {
      add('update_prompt', { itemType, itemName: name, shortPrompt },
          exactly({ ok: true, value: null }));
    }
    const meta = existingMeta(join(folder, name));
    prompts.push({ folder: join(folder, name), candidates: candidates.map(
      (shortPrompt) => metaText(meta.name, shortPrompt, meta.personen, meta.orte)) });
  };
  for (let i = 0; i < 15; ++i) update('personen', charactersFolder, characters[40 + i], [`neu ${i}`]);
  for (let i = 0; i < 5; ++i) update('orte', locationsFolder, locations[20 + i], [`abend ${i}`]);
  for (let i = 0; i < 10; ++i) {
    update('personen', charactersFolder, characters[60 + i], [`erste ${i}`, `zweite ${i}`]);
  }

  // Imports, two files a call: into existing picture folders, into a new folder chain that
  // two calls make at the same time, and with a missing source among them.
  const imports = [];  // { target, file }
  let next = 0;
  const copy = (targetFolder, withMissing = false) => {
    const files = [source(next++), source(next++)];
    for (const file of files) imports.push({ target: targetFolder, file });
    if (withMissing) files.splice(1, 0, join(downloads, 'fehlt.png'));
    add('copy_files_to_folder', { files, targetFolder }, exactly({ ok: true, value: 2 }));
  };
  for (let i = 0; i < 20; ++i) {
    copy(join(charactersFolder, characters[80 + i], i % 2 ? 'Shots' : 'Foundation'));
  }
  for (let i = 0; i < 10; ++i) copy(join(locationsFolder, locations[i % 5], 'Shots', 'neu', 'tief'));
  for (let i = 0; i < 10; ++i) copy(join(charactersFolder, characters[100 + i], 'Angles'), true);

  // Path look-ups of existing pictures.
  for (let i = 0; i < 20; ++i) {
    const folder = join(charactersFolder, characters[i], 'Foundation');
    const path = join(folder, entries(folder)[0]);
    add('get_file_path', { assetUrl: assetUrl(path) }, exactly({ ok: true, value: path }));
  }

  // Calls that must fail, each with the answer quorivane-call gives (it changes nothing).
  const blocker = join(home, 'eine Datei');
  writeFileSync(blocker, 'kein Ordner');
  const failing = [
    ['create_person', { name: '../x', shortPrompt: '' }],
    ['create_location', { name: '_versteckt', shortPrompt: '' }],
    ['create_project', { name: 'a/b', personen: [], orte: [] }],
    ['create_person', { name: 'Ohne Prompt' }],
    ['update_prompt', { itemType: 'personen', itemName: 'Niemand', shortPrompt: 'x' }],
    ['update_prompt', { itemType: 'orte', itemName: 'Nirgends', shortPrompt: 'x' }],
    ['get_file_path', { assetUrl: 'asset://localhost/%FF%2Fx' }],
    ['get_file_path', { assetUrl: 'asset://localhost/%2Fa%C3' }],
    ['copy_files_to_folder', { files: [source(next++)], targetFolder: join(blocker, 'Shots') }],
    ['Scan_Structure', {}],
  ];
  const env = { ...process.env, HOME: home };
  delete env.XDG_CONFIG_HOME;
  for (const [command, args] of failing) {
    const run = spawnSync(callBinary, [command, JSON.stringify(args)], { env, encoding: 'utf8' });
    assert.equal(run.status, 1, `quorivane-call ${command} ${JSON.stringify(args)}: ${run.stdout}`);
    add(command, args, exactly({ ok: false, error: run.stderr.slice(0, -1) }));
  }

  // Scans while all this happens: every item that was there stays listed, nothing but the
  // created items appears, and no picture is listed that is not whole and final.
  const before = new Set([...characters.map((n) => `c:${n}`), ...locations.map((n) => `l:${n}`)]);
  const allowed = new Set([...before, ...created.map(({ key }) => key)]);
  const preloadScan = spawnSync(callBinary, ['scan_structure'], { env, maxBuffer: 64 << 20 });
  const knownUrls = new Set([
    ...scanUrls(JSON.parse(preloadScan.stdout)),
    ...imports.map(({ target, file }) => assetUrl(join(target, basename(file)))),
  ]);
  const namesOf = (structure) => [
    ...structure.personen.map((item) => `c:${item.name}`),
    ...structure.orte.map((item) => `l:${item.name}`),
    ...structure.projekte.map((item) => `p:${item.name}`),
  ];
  const scanCheck = (actual) => {
    assert.equal(actual.ok, true, actual.error);
    const names = new Set(namesOf(actual.value));
    for (const name of before) assert.ok(names.has(name), `a scan lost ${name}`);
    for (const name of names) assert.ok(allowed.has(name), `a scan listed ${name}`);
    for (const url of scanUrls(actual.value)) assert.ok(knownUrls.has(url), `a scan listed ${url}`);
  };
  // Spread over the batch, so that they overlap the changes.
  const others = calls.length;
  for (let i = 0; i < 20; ++i) {
    const at = Math.floor(((i + 0.5) * others) / 20) + i;
    calls.splice(at, 0, ['scan_structure', {}]);
    expected.splice(at, 0, scanCheck);
  }
  assert.equal(calls.length, 200);

  await withApp(t, async ({ session }) => {
    await session.setTimeouts({ script: 120_000 });
    // All 200 started in one go. A timer chain watches the page's event loop meanwhile: once
    // some answers are in and others still out, it clicks a tab, whose handler must run then.
    const started = await session.execute(`
      const [calls] = arguments;
      const tab = document.querySelector('.tab[data-tab="orte"]');
      const state = { results: new Array(calls.length), pending: calls.length,
                      midLoadTicks: 0, midLoadClick: null, longestStall: 0,
                      wasActive: tab.classList.contains('active') };
      window.__load = state;
      const t0 = performance.now();
      let last = t0;
      const tick = () => {
        const now = performance.now();
        state.longestStall = Math.max(state.longestStall, now - last);
        last = now;
        if (state.pending > 0 && state.pending < calls.length) {
          ++state.midLoadTicks;
          if (state.midLoadClick === null) {
            tab.click();
            state.midLoadClick = { pending: state.pending, active: tab.classList.contains('active') };
          }
        }
        if (state.pending > 0) setTimeout(tick, 0);
      };
      setTimeout(tick, 0);
      state.finished = Promise.all(calls.map(([command, args], i) => {
        const start = performance.now();
        return window.quorivane.invoke(command, args).then(
          (value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }))
          .then((answer) => {
            const end = performance.now();
            state.results[i] = { answer, latency: end - start };
            state.total = end - t0;
            --state.pending;
          });
      }));
      return { pending: state.pending, wasActive: state.wasActive };`, [calls]);
    assert.deepEqual(started, { pending: 200, wasActive: false });
    const page = await session.executeAsync(`
      const done = arguments[0];
      const state = window.__load;
      state.finished.then(() => done(state));`);
    assert.ok(page.midLoadTicks > 0, 'timers ran between the answers');
    assert.equal(page.midLoadClick?.active, true, "the tab's click handler ran during the load");

    // Afterwards a real click through the window switches back, and a trivial call answers.
    await session.click('.tab[data-tab="personen"]');
    assert.equal(await session.execute(
      `return document.querySelector('.tab[data-tab="personen"]').classList.contains('active');`), true);
    assert.deepEqual(await session.invoke('get_root_folder'), { ok: true, value: root });

    const latencies = page.results.map((result) => result.latency).sort((a, b) => a - b);
    t.diagnostic(`${calls.length} calls in flight at once: all settled in ${page.total.toFixed(0)} ms, ` +
                 `max latency ${latencies.at(-1).toFixed(0)} ms, ` +
                 `median ${latencies[latencies.length >> 1].toFixed(0)} ms`);
    t.diagnostic(`the page's event loop during the load: ${page.midLoadTicks} timer turns between ` +
                 `answers, longest stall ${page.longestStall.toFixed(0)} ms; ` +
                 `${page.midLoadClick.pending} calls pending at the click`);

    page.results.forEach(({ answer }, i) => {
      try {
        expected[i](answer);
      } catch (error) {
        error.message = `call ${i} ${calls[i][0]} ${JSON.stringify(calls[i][1]).slice(0, 200)}: ${error.message}`;
        throw error;
      }
    });
  }, { home });

  // The disk afterwards.
  for (const { folder, sub, meta } of created) {
    assert.deepEqual(entries(folder), [...sub, '_meta.json'], folder);
    assert.equal(readFileSync(join(folder, '_meta.json'), 'utf8'), meta, folder);
  }
  for (const { folder, candidates } of prompts) {
    const text = readFileSync(join(folder, '_meta.json'), 'utf8');
    assert.ok(candidates.includes(text), `${folder}: ${text}`);
  }
  for (const { target, file } of imports) {
    const copy = join(target, basename(file));
    assert.deepEqual(readFileSync(copy), readFileSync(file), copy);
    assert.equal(statSync(copy).mode & 0o777, statSync(file).mode & 0o777, copy);
  }
  for (let i = 0; i < 5; ++i) {
    const target = join(locationsFolder, locations[i], 'Shots', 'neu', 'tief');
    assert.deepEqual(entries(target), imports.filter((item) => item.target === target)
      .map(({ file }) => basename(file)).sort());
  }
  assert.equal(readFileSync(blocker, 'utf8'), 'kein Ordner');
  assert.deepEqual(hiddenLeftovers(root), []);
});
