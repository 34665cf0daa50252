// tools/make-demo-library.sh: a library the app reads as written, with real pictures of
// several sizes; and a writer that never touches a library or settings that are not its own.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { after, before, test } from 'node:test';

import { makeTempDir, run } from './helpers.mjs';

const call = process.env.QUORIVANE_CALL;
const script = process.env.QUORIVANE_DEMO_SCRIPT;
const assetPrefix = 'asset://localhost/';

const work = makeTempDir('quorivane-demo-');
const library = join(work, 'library');
const settings = join(work, 'settings');
const configFile = (home) => join(home, 'QuorivaneCharacterDashboard', 'config.json');

function writeDemo(folder, settingsHome, env = {}) {
  return spawnSync('bash', [script, folder, settingsHome],
                   { encoding: 'utf8', env: { ...process.env, QUORIVANE_CALL: call, ...env } });
}

// Every file under `folder` with its size and modification time.
function snapshot(folder) {
  const files = {};
  for (const entry of readdirSync(folder, { recursive: true })) {
    const stat = statSync(join(folder, entry));
    if (stat.isFile()) files[entry] = `${stat.size} ${stat.mtimeMs}`;
  }
  return files;
}

before(() => {
  const written = writeDemo(library, settings);
  assert.equal(written.status, 0, written.stderr);
});
after(() => rmSync(work, { recursive: true, force: true }));

test('the app reads the demo library: its items, prompts, links and pictures', async () => {
  assert.deepEqual(JSON.parse(readFileSync(configFile(settings), 'utf8')), { rootFolder: library });
  const structure = JSON.parse(await run(call, ['scan_structure'],
                                         { env: { ...process.env, XDG_CONFIG_HOME: settings } }));
  const { personen, orte, projekte } = structure;
  assert.equal(personen.length, 4);
  assert.equal(orte.length, 3);
  assert.equal(projekte.length, 3);

  const names = [...personen, ...orte, ...projekte].map((item) => item.name);
  assert.ok(names.includes('Zoë Müller') && names.includes('Café Lumière'), names.join(', '));
  for (const item of [...personen, ...orte]) {
    assert.notEqual(item.heroImage, null, `${item.name} has a hero picture`);
    assert.ok(item.angles.length > 0 && item.shots.length > 0, `${item.name} has angles and shots`);
    assert.notEqual(item.shortPrompt, '', `${item.name} has a prompt`);
  }
  const prompts = [...personen, ...orte].map((item) => item.shortPrompt);
  assert.ok(prompts.some((p) => /\b(with|and)\b/.test(p)), 'an English prompt');
  assert.ok(prompts.some((p) => /\b(mit|und)\b/.test(p)), 'a German prompt');

  // Projects link only items that exist, and some have videos.
  for (const project of projekte) {
    for (const person of project.personen) {
      assert.ok(personen.some((p) => p.name === person), `${project.name}: ${person}`);
    }
    for (const place of project.orte) {
      assert.ok(orte.some((o) => o.name === place), `${project.name}: ${place}`);
    }
    assert.ok(project.shots.length > 0, `${project.name} has shots`);
  }
  assert.ok(projekte.some((project) => project.videos.length > 0), 'a project with videos');

  // Every picture the page is handed is a real picture in the library; sizes vary.
  const urls = [...personen, ...orte]
    .flatMap((item) => [item.heroImage, ...item.angles, ...item.shots])
    .concat(projekte.flatMap((project) => project.shots));
  const paths = urls.map((url) => decodeURIComponent(url.slice(assetPrefix.length)));
  for (const path of paths) assert.ok(!relative(library, path).startsWith('..'), path);
  const sizes = (await run('identify', ['-format', '%m %wx%h\n', ...paths])).trim().split('\n');
  assert.equal(sizes.length, paths.length);
  assert.ok(sizes.every((line) => line.startsWith('PNG ')), sizes.join('; '));
  assert.ok(new Set(sizes).size >= 3, `pictures of several sizes: ${[...new Set(sizes)]}`);
});

test('the writer keeps its own library and refuses folders that are not its own', () => {
  const foreign = join(work, 'my-art');
  mkdirSync(join(foreign, 'Characters', 'Anna'), { recursive: true });
  writeFileSync(join(foreign, 'Characters', 'Anna', '_meta.json'), '{"name":"Anna"}');
  const ownSettings = join(work, 'own-config');
  mkdirSync(join(ownSettings, 'QuorivaneCharacterDashboard'), { recursive: true });
  writeFileSync(configFile(ownSettings), '{"rootFolder":"/home/ann/Art"}');
  // What the app may have added to the demo library since it was written.
  writeFileSync(join(library, 'Characters', 'Zoë Müller', 'Shots', 'mine.png'), 'x');

  const cases = [
    { what: 'the demo library again', folder: library, settingsHome: join(work, 's1'), ok: true },
    { what: 'a library of the user', folder: foreign, settingsHome: join(work, 's2'), ok: false },
    { what: "the user's own settings", folder: join(work, 'fresh'), settingsHome: ownSettings,
      env: { XDG_CONFIG_HOME: ownSettings }, ok: false },
  ];
  for (const { what, folder, settingsHome, env, ok } of cases) {
    const libraryBefore = snapshot(folder === foreign ? foreign : library);
    const settingsBefore = snapshot(ownSettings);
    const result = writeDemo(folder, settingsHome, env);
    assert.equal(result.status === 0, ok, `${what}: status ${result.status}, ${result.stderr}`);
    assert.deepEqual(snapshot(folder === foreign ? foreign : library), libraryBefore, what);
    assert.deepEqual(snapshot(ownSettings), settingsBefore, what);
    if (ok) {
      assert.deepEqual(JSON.parse(readFileSync(configFile(settingsHome), 'utf8')),
                       { rootFolder: library }, what);
    } else {
      if (settingsHome !== ownSettings) {
        assert.throws(() => statSync(configFile(settingsHome)), what);
      }
      assert.throws(() => statSync(join(work, 'fresh')), `${what}: no library written`);
    }
    assert.deepEqual(readdirSync(work).filter((name) => name.startsWith('.')), [],
                     `${what}: no half-written library left behind`);
  }
});
