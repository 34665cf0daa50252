// Every command through the real window's bridge on a real temporary library, the files on
// disk checked afterwards, and the same answers from quorivane-call with the same HOME.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { test } from 'node:test';
import { crc32, deflateSync } from 'node:zlib';

import {
  assetUrl, fakeOpener, makeTempDir, metaText, withApp,
} from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = join(here, '..', '..', 'build');
// CMake passes the tools it built.
const callBinary = resolve(process.env.QUORIVANE_CALL ?? join(buildDir, 'quorivane-call'));
const makeLibraryBinary =
  resolve(process.env.QUORIVANE_MAKE_LIBRARY ?? join(buildDir, 'quorivane-make-library'));
const fakeFileManagerBinary = resolve(process.env.QUORIVANE_FAKE_FILE_MANAGER ??
                                      join(buildDir, 'tests', 'e2e', 'fake-file-manager'));
const limits = { timeout: 90_000 };

// A scratch folder per test holding HOME (library and trash live there, on one file system)
// and the fake opener; removed when the test ends.
function scratch(t) {
  const dir = makeTempDir('quorivane-commands-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  mkdirSync(home);
  return { dir, home, dataHome: join(home, '.local', 'share') };
}

function writeSettings(home, text) {
  const folder = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'config.json'), text);
}

const useRoot = (home, root) => writeSettings(home, JSON.stringify({ rootFolder: root }));

// quorivane-call with the app's HOME: the raw run, and the answer in the bridge's shape.
function callRaw({ home, dataHome }, command, args) {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: dataHome };
  delete env.XDG_CONFIG_HOME;
  return spawnSync(callBinary, [command, JSON.stringify(args)],
                   { env, maxBuffer: 64 << 20, timeout: 30_000 });
}

function call(where, command, args = {}) {
  const run = callRaw(where, command, args);
  const stdout = run.stdout.toString('utf8');
  const stderr = run.stderr.toString('utf8');
  if (run.status === 0) {
    assert.ok(stdout.endsWith('\n'), `${command}: ${stdout}`);
    return { ok: true, value: JSON.parse(stdout) };
  }
  assert.equal(run.status, 1, `quorivane-call ${command}: ${stderr}`);
  assert.ok(stderr.endsWith('\n'), `${command}: ${stderr}`);
  return { ok: false, error: stderr.slice(0, -1) };
}

// Asks the window and quorivane-call; both must answer alike. Answers the window's answer.
async function both(session, where, command, args = {}) {
  const answer = await session.invoke(command, args);
  assert.deepEqual(call(where, command, args), answer, `quorivane-call ${command} ${JSON.stringify(args)}`);
  return answer;
}

const done = { ok: true, value: null };

// What a record's `changed` should say: the newest modification time, in whole milliseconds,
// of the item folder, its record and the named sub-folders.
const changedOf = (folder, subFolders) => Number(
  [folder, join(folder, '_meta.json'), ...subFolders.map((sub) => join(folder, sub))]
    .filter((path) => existsSync(path))
    .map((path) => statSync(path, { bigint: true }).mtimeNs / 1_000_000n)
    .reduce((newest, time) => (time > newest ? time : newest), 0n));

const readMeta = (folder) => readFileSync(join(folder, '_meta.json'), 'utf8');
const entries = (folder) => readdirSync(folder).sort();

// Every folder and file under `dir` with its bytes, to show that nothing changed.
function snapshot(dir) {
  const found = {};
  const walk = (relative) => {
    for (const name of readdirSync(join(dir, relative)).sort()) {
      const path = join(relative, name);
      if (lstatSync(join(dir, path)).isDirectory()) {
        found[`${path}/`] = true;
        walk(path);
      } else {
        found[path] = readFileSync(join(dir, path)).toString('base64');
      }
    }
  };
  walk('');
  return found;
}

// A real PNG of one colour.
function png(width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const framed = Buffer.alloc(body.length + 8);
    framed.writeUInt32BE(data.length, 0);
    body.copy(framed, 4);
    framed.writeUInt32BE(crc32(body), body.length + 4);
    return framed;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  const row = Buffer.from([0, ...Array.from({ length: width }, () => [r, g, b]).flat()]);
  return Buffer.concat([
    Buffer.from('89504e470d0a1a0a', 'hex'),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array(height).fill(row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function putFile(path, bytes) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
  return path;
}

// The natural size of a picture as the page loads it through an <img>.
function pictureSize(session, url) {
  return session.executeAsync(`
    const [url, done] = arguments;
    const img = new Image();
    img.onload = () => done([img.naturalWidth, img.naturalHeight]);
    img.onerror = () => done('not loaded');
    img.src = url;`, [url]);
}

test('without a root folder the library commands refuse; arguments are checked before anything runs', limits, async (t) => {
  const where = scratch(t);
  await withApp(t, async ({ session }) => {
    // An empty saved root would put the library in the working folder.
    const workingFolder = entries(process.cwd());
    const needRoot = [
      ['scan_structure', {}],
      ['create_person', { name: 'Niemand', shortPrompt: '' }],
      ['create_location', { name: 'Nirgends', shortPrompt: '' }],
      ['create_project', { name: 'Nichts', personen: [], orte: [] }],
      ['update_prompt', { itemType: 'personen', itemName: 'Niemand', shortPrompt: 'x' }],
      ['update_project', { oldName: 'Nichts', name: 'Nichts 2', personen: [], orte: [] }],
    ];
    for (const [settings, text] of [['no settings file', null], ['an empty root folder', '{"rootFolder":""}']]) {
      if (text !== null) writeSettings(where.home, text);
      for (const [command, args] of needRoot) {
        assert.deepEqual(await both(session, where, command, args),
                         { ok: false, error: 'No root folder set' }, `${command} with ${settings}`);
      }
    }
    assert.deepEqual(entries(process.cwd()), workingFolder);

    // With a root folder saved, a bad argument still stops the call before its body runs.
    const root = join(where.home, 'Bibliothek');
    useRoot(where.home, root);
    const badArguments = [
      ['create_person', {}, 'name'],
      ['create_person', { name: 'Ada' }, 'shortPrompt'],
      ['create_person', { name: 'Ada', shortPrompt: null }, 'shortPrompt'],
      ['create_location', { name: 5, shortPrompt: '' }, 'name'],
      ['create_project', { name: 'Nacht', personen: 'Ada', orte: [] }, 'personen'],
      ['create_project', { name: 'Nacht', personen: ['Ada', 7], orte: [] }, 'personen'],
      ['update_prompt', { itemType: 'personen', itemName: ['Ada'], shortPrompt: '' }, 'itemName'],
      ['update_project', { oldName: 'A', name: 'B', personen: [], orte: {} }, 'orte'],
      ['copy_files_to_folder', { files: [], targetFolder: { path: root } }, 'targetFolder'],
      ['open_file', {}, 'path'],
      ['open_file', { path: [root] }, 'path'],
    ];
    for (const [command, args, key] of badArguments) {
      const answer = await both(session, where, command, args);
      assert.equal(answer.ok, false, `${command} ${JSON.stringify(args)}`);
      assert.ok(answer.error.includes(`"${key}"`) && answer.error.includes(command),
                `${command} ${JSON.stringify(args)}: ${answer.error}`);
    }
    assert.equal(existsSync(root), false);

    // The saved library folder is not there (moved away, or on a drive not mounted): nothing
    // is created, least of all the library folder itself, and the page can tell beforehand.
    assert.deepEqual(await both(session, where, 'check_root_folder'),
                     { ok: true, value: { rootFolder: root, exists: false } });
    for (const [command, args] of [
      ['create_person', { name: 'Ada', shortPrompt: '' }],
      ['create_location', { name: 'Hafen', shortPrompt: '' }],
      ['create_project', { name: 'Nacht', personen: [], orte: [] }],
    ]) {
      assert.deepEqual(await both(session, where, command, args),
                       { ok: false, error: 'The library folder does not exist' }, command);
    }
    assert.equal(existsSync(root), false);
    mkdirSync(root);
    assert.deepEqual(await both(session, where, 'check_root_folder'),
                     { ok: true, value: { rootFolder: root, exists: true } });

    // An empty list is a list; a key the command does not read is ignored.
    assert.deepEqual(await session.invoke('create_project',
                                          { name: 'Nacht', personen: [], orte: [], extra: 1 }), done);
    const project = join(root, 'Projects', 'Nacht');
    assert.deepEqual(entries(project), ['Shots', 'Videos', '_meta.json']);
    assert.equal(readMeta(project), metaText('Nacht', '', [], []));
  }, { home: where.home });
});

test('items are created and changed on disk, refused names touch nothing, and the scan shows it all', limits, async (t) => {
  const where = scratch(t);
  const parent = join(where.home, 'Arbeit');
  // Empty: the first creation makes the category folder.
  const root = join(parent, 'Bibliothek Zoë');
  mkdirSync(root, { recursive: true });
  useRoot(where.home, root);
  await withApp(t, async ({ session }) => {
    const person = 'Zoë Ångström 2';
    const personFolder = join(root, 'Characters', person);
    assert.deepEqual(await session.invoke('create_person', {
      name: person, shortPrompt: 'Erste Zeile\nsie sagt "hallo" \\ und\tgeht',
    }), done);
    assert.deepEqual(entries(personFolder), ['Angles', 'Foundation', 'Shots', '_meta.json']);
    assert.equal(readMeta(personFolder),
                 '{\n  "name": "Zoë Ångström 2",\n' +
                 '  "shortPrompt": "Erste Zeile\\nsie sagt \\"hallo\\" \\\\ und\\tgeht",\n' +
                 '  "personen": [],\n  "orte": []\n}');

    const location = 'Café am Fluss';
    const locationFolder = join(root, 'Locations', location);
    assert.deepEqual(await session.invoke('create_location', { name: location, shortPrompt: '' }), done);
    assert.deepEqual(entries(locationFolder), ['Angles', 'Foundation', 'Shots', '_meta.json']);
    assert.equal(readMeta(locationFolder), metaText(location, '', [], []));

    // Links are kept as given: order, duplicates and names of nothing.
    const links = { personen: [person, 'Niemand', person], orte: [location] };
    assert.deepEqual(await session.invoke('create_project', { name: 'Nachtschicht', ...links }), done);
    assert.deepEqual(await session.invoke('create_project',
                                          { name: 'Zweites Projekt', personen: [], orte: [] }), done);
    assert.deepEqual(entries(root), ['Characters', 'Locations', 'Projects']);
    assert.deepEqual(entries(join(root, 'Projects', 'Nachtschicht')), ['Shots', 'Videos', '_meta.json']);
    assert.equal(readMeta(join(root, 'Projects', 'Nachtschicht')),
                 metaText('Nachtschicht', '', links.personen, links.orte));

    // Pictures and a video the user put there by hand.
    const hero = putFile(join(personFolder, 'Foundation', 'A 1.png'), png(5, 4, [200, 40, 90]));
    putFile(join(personFolder, 'Foundation', 'b.png'), png(2, 2, [0, 0, 0]));
    putFile(join(personFolder, 'Foundation', 'notes.txt'), 'not a picture');
    const angle = putFile(join(personFolder, 'Angles', 'seite ü.png'), png(3, 3, [10, 200, 10]));
    putFile(join(root, 'Projects', 'Nachtschicht', 'Shots', 'frame #1.png'), png(2, 1, [1, 2, 3]));
    putFile(join(root, 'Projects', 'Nachtschicht', 'Videos', 'clip.mp4'), '');

    const newPrompt = 'Neu: "zwei"\nZeilen';
    assert.deepEqual(await session.invoke('update_prompt',
                                          { itemType: 'personen', itemName: person, shortPrompt: newPrompt }), done);
    assert.equal(readMeta(personFolder), metaText(person, newPrompt, [], []));
    assert.deepEqual(await session.invoke('update_prompt',
                                          { itemType: 'orte', itemName: location, shortPrompt: 'Abendlicht' }), done);
    assert.equal(readMeta(locationFolder), metaText(location, 'Abendlicht', [], []));

    // A rename moves the folder with everything in it and rewrites the record.
    const renamed = 'Nachtschicht – Teil 2';
    const renamedFolder = join(root, 'Projects', renamed);
    assert.deepEqual(await session.invoke('update_project', {
      oldName: 'Nachtschicht', name: renamed, personen: [person], orte: [],
    }), done);
    assert.deepEqual(entries(join(root, 'Projects')), [renamed, 'Zweites Projekt'].sort());
    assert.deepEqual(entries(join(renamedFolder, 'Shots')), ['frame #1.png']);
    assert.deepEqual(entries(join(renamedFolder, 'Videos')), ['clip.mp4']);
    assert.equal(readMeta(renamedFolder), metaText(renamed, '', [person], []));

    const before = snapshot(parent);
    const refused = [
      ['create_person', { name: '../x', shortPrompt: '' }],
      ['create_person', { name: '', shortPrompt: '' }],
      ['create_location', { name: '_hidden', shortPrompt: '' }],
      ['create_project', { name: '.versteckt', personen: [], orte: [] }],
      ['create_project', { name: 'a/b', personen: [], orte: [] }],
      ['update_prompt', { itemType: 'personen', itemName: '../x', shortPrompt: '' }],
      ['update_project', { oldName: renamed, name: '_hidden', personen: [], orte: [] }],
      ['update_project', { oldName: '..', name: 'x', personen: [], orte: [] }],
    ];
    for (const [command, args] of refused) {
      const answer = await both(session, where, command, args);
      assert.ok(!answer.ok && answer.error.length > 0, `${command} ${JSON.stringify(args)}`);
    }
    const systemErrors = [
      ['update_prompt', { itemType: 'personen', itemName: 'Niemand', shortPrompt: 'x' },
        'No such file or directory (os error 2)'],
      ['update_project', { oldName: 'Fehlt', name: 'Auch nicht', personen: [], orte: [] },
        'No such file or directory (os error 2)'],
      // Onto another project, whose folder is not empty.
      ['update_project', { oldName: renamed, name: 'Zweites Projekt', personen: [], orte: [] },
        'Directory not empty (os error 39)'],
    ];
    for (const [command, args, error] of systemErrors) {
      assert.deepEqual(await both(session, where, command, args), { ok: false, error },
                       `${command} ${JSON.stringify(args)}`);
    }
    assert.deepEqual(snapshot(parent), before);

    const scanned = await both(session, where, 'scan_structure');
    assert.equal(scanned.ok, true, scanned.error);
    // Items come in listing order.
    scanned.value.projekte.sort((a, b) => (a.name < b.name ? -1 : 1));
    const pictureFolders = ['Foundation', 'Angles', 'Shots'];
    const projectFolders = ['Shots', 'Videos'];
    assert.deepEqual(scanned.value, {
      personen: [{
        name: person, shortPrompt: newPrompt, heroImage: assetUrl(hero), angles: [assetUrl(angle)], shots: [],
        foundation: [assetUrl(hero), assetUrl(join(personFolder, 'Foundation', 'b.png'))],
        changed: changedOf(personFolder, pictureFolders), folder: person,
      }],
      orte: [{
        name: location, shortPrompt: 'Abendlicht', heroImage: null, angles: [], shots: [], foundation: [],
        changed: changedOf(locationFolder, pictureFolders), folder: location,
      }],
      projekte: [
        { name: renamed, personen: [person], orte: [],
          shots: [assetUrl(join(renamedFolder, 'Shots', 'frame #1.png'))], videos: ['clip.mp4'],
          changed: changedOf(renamedFolder, projectFolders), folder: renamed },
        { name: 'Zweites Projekt', personen: [], orte: [], shots: [], videos: [],
          changed: changedOf(join(root, 'Projects', 'Zweites Projekt'), projectFolders), folder: 'Zweites Projekt' },
      ],
    });
    assert.deepEqual(await pictureSize(session, scanned.value.personen[0].heroImage), [5, 4]);
    assert.deepEqual(await pictureSize(session, scanned.value.personen[0].angles[0]), [3, 3]);
  }, { home: where.home });
});

test('large answers reach the page whole, on both sides of the inline limit', limits, async (t) => {
  const where = scratch(t);
  const library = join(where.home, 'Große Bibliothek');
  const made = spawnSync(makeLibraryBinary, [library, '--characters', '1000', '--pictures', '12'],
                         { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  useRoot(where.home, library);
  await withApp(t, async ({ session }) => {
    const run = callRaw(where, 'scan_structure', {});
    assert.equal(run.status, 0, run.stderr.toString());
    const compact = run.stdout.subarray(0, -1);
    assert.ok(compact.length > 16 * 64 * 1024, `a scan answer of ${compact.length} bytes`);

    // Two at once, each with the full answer.
    const page = await session.executeAsync(`
      const done = arguments[0];
      const scan = () => window.quorivane.invoke('scan_structure', {});
      Promise.all([scan(), scan()]).then(([first, second]) => {
        const text = JSON.stringify(first);
        done({ value: first, bytes: new TextEncoder().encode(text).length,
               same: JSON.stringify(second) === text });
      }, (error) => done({ error: String(error) }));`);
    assert.equal(page.error, undefined);
    assert.equal(page.bytes, compact.length);
    assert.equal(page.same, true);
    assert.deepEqual(page.value, JSON.parse(compact.toString('utf8')));

    // A plain text comes back from get_file_path unchanged: answers of exact sizes, with
    // two-byte characters across the limit.
    for (const size of [64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1, 64 * 1024 + 2]) {
      const body = size - 2;  // the quotes
      const text = 'ä'.repeat(Math.floor(body / 2)) + 'x'.repeat(body % 2);
      assert.deepEqual(await both(session, where, 'get_file_path', { assetUrl: text }),
                       { ok: true, value: text }, `an answer of ${size} bytes`);
    }
  }, { home: where.home });
});

test('pictures are imported without loss, and folders and files are handed to the opener', limits, async (t) => {
  const where = scratch(t);
  const root = join(where.home, 'Bibliothek');
  mkdirSync(root);
  useRoot(where.home, root);
  // The only fake: an opener that writes down what it was given.
  const { bin, opened } = fakeOpener(where.dir);

  const env = { PATH: `${bin}:${process.env.PATH}`, XDG_DATA_HOME: where.dataHome };
  await withApp(t, async ({ session }) => {
    const person = 'Ørjan Kå';
    assert.deepEqual(await session.invoke('create_person', { name: person, shortPrompt: '' }), done);
    const foundation = join(root, 'Characters', person, 'Foundation');

    const sources = join(where.home, 'Downloads');
    const first = putFile(join(sources, 'Bild eins.png'), png(4, 3, [255, 0, 0]));
    const second = putFile(join(sources, 'zwei ü.png'), png(6, 2, [0, 0, 255]));
    chmodSync(second, 0o640);
    assert.deepEqual(await session.invoke('copy_files_to_folder', {
      files: [first, join(sources, 'fehlt.png'), second], targetFolder: foundation,
    }), { ok: true, value: 2 });
    assert.deepEqual(entries(foundation), ['Bild eins.png', 'zwei ü.png']);
    for (const source of [first, second]) {
      const copy = join(foundation, source.slice(sources.length + 1));
      assert.deepEqual(readFileSync(copy), readFileSync(source));
      assert.equal(statSync(copy).mode & 0o777, statSync(source).mode & 0o777);
    }

    // Another picture under a name that is taken: the one there goes to the trash.
    const replacement = putFile(join(sources, 'neu', 'Bild eins.png'), png(7, 7, [0, 255, 0]));
    assert.deepEqual(await session.invoke('copy_files_to_folder',
                                          { files: [replacement], targetFolder: foundation }),
                     { ok: true, value: 1 });
    assert.deepEqual(readFileSync(join(foundation, 'Bild eins.png')), readFileSync(replacement));
    const trash = join(where.dataHome, 'Trash');
    const trashed = readdirSync(join(trash, 'files'));
    assert.equal(trashed.length, 1, `in the trash: ${trashed}`);
    assert.deepEqual(readFileSync(join(trash, 'files', trashed[0])), readFileSync(first));
    const info = readFileSync(join(trash, 'info', `${trashed[0]}.trashinfo`), 'utf8');
    assert.equal(decodeURIComponent(/^Path=(.*)$/m.exec(info)?.[1]), join(foundation, 'Bild eins.png'));

    // The scan's asset URL turns back into the exact path, which the lightbox reveals.
    const scanned = await session.invoke('scan_structure');
    const heroImage = scanned.value?.personen[0]?.heroImage;
    const heroPath = join(foundation, 'Bild eins.png');
    assert.equal(heroImage, assetUrl(heroPath));
    assert.deepEqual(await pictureSize(session, heroImage), [7, 7]);
    assert.deepEqual(await both(session, where, 'get_file_path', { assetUrl: heroImage }),
                     { ok: true, value: heroPath });

    // Nothing at the path: an answer, and no program (the next record holds only the next call).
    assert.deepEqual(await both(session, where, 'reveal_in_finder', { path: join(root, 'Weg', 'weg.png') }),
                     { ok: false, error: 'File does not exist' });
    assert.equal(existsSync(join(root, 'Weg')), false);
    // No file manager on the session bus: its folder is opened instead.
    assert.deepEqual(await session.invoke('reveal_in_finder', { path: heroPath }), done);
    assert.deepEqual(await opened(), [foundation]);

    const newFolder = join(root, 'Characters', 'Neu é', 'Shots', 'tief');
    assert.deepEqual(await session.invoke('open_folder', { path: newFolder, unused: true }), done);
    assert.deepEqual(readdirSync(newFolder), []);
    assert.deepEqual(await opened(), [newFolder]);

    // A location with no folders yet: the note's folder chain is made too.
    const profile = join(root, 'Locations', 'Café Ünter', 'Foundation', '_profile.txt');
    assert.deepEqual(await session.invoke('open_profile', { path: profile, name: 'Café Ünter' }), done);
    const lines = readFileSync(profile, 'utf8').split('\n');
    assert.equal(lines[0], '=== PROFILE: Café Ünter ===');
    assert.equal(lines[2], 'Name: Café Ünter');
    assert.equal(lines.length, 25);  // 24 lines, each ended by a line feed
    assert.deepEqual(await opened(), [profile]);
    // The user's own note is opened, never rewritten.
    writeFileSync(profile, 'meine Notizen');
    assert.deepEqual(await session.invoke('open_profile', { path: profile, name: 'Anders' }), done);
    assert.deepEqual(await opened(), [profile]);
    assert.equal(readFileSync(profile, 'utf8'), 'meine Notizen');

    // A video goes to its default application as it is; a missing or relative path starts
    // nothing (the next record holds only the video).
    const videos = join(root, 'Projects', 'Nacht Ä', 'Videos');
    const clip = putFile(join(videos, 'Szene 1 ü.mp4'), 'mp4');
    for (const [path, error] of [
      [join(videos, 'fehlt.mp4'), 'File does not exist'],
      ['Projects/Nacht Ä/Videos/Szene 1 ü.mp4', 'The path must be absolute'],
    ]) {
      assert.deepEqual(await both(session, where, 'open_file', { path }), { ok: false, error }, path);
    }
    assert.deepEqual(await session.invoke('open_file', { path: clip }), done);
    assert.deepEqual(await opened(), [clip]);
    assert.equal(readFileSync(clip, 'utf8'), 'mp4');
  }, { home: where.home, env });
});

test('a reveal reaches the file manager on the session bus with the file URI of the picture, and the bus starts nothing of this machine', limits, async (t) => {
  const where = scratch(t);
  // The tests' bus activates no service, so no file manager installed here can take the call.
  const activatable = spawnSync('dbus-send', [
    '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.ListActivatableNames',
  ], { encoding: 'utf8' });
  assert.equal(activatable.status, 0, activatable.stderr);
  assert.deepEqual([...activatable.stdout.matchAll(/string "(.*)"/g)].map((found) => found[1]),
                   ['org.freedesktop.DBus']);

  // The tests' own file manager owns the name and writes down each URI it is asked to show.
  const record = join(where.dir, 'file-manager.txt');
  const fileManager = spawn(fakeFileManagerBinary, [record], { stdio: ['ignore', 'pipe', 'inherit'] });
  const ended = new Promise((done) => fileManager.once('exit', done));
  t.after(async () => {
    fileManager.kill();
    await ended;
  });
  await new Promise((ready, failed) => {
    fileManager.stdout.once('data', ready);
    fileManager.once('exit', (code) => failed(new Error(`fake-file-manager ended with ${code}`)));
  });
  const { bin, record: openerRecord } = fakeOpener(where.dir);

  const folder = join(where.home, 'Bibliothek', 'Zoë #1');
  const picture = putFile(join(folder, 'Bild ä 1.png'), png(2, 2, [9, 9, 9]));
  const uri = `${pathToFileURL(where.home).href}/Bibliothek/Zo%C3%AB%20%231/Bild%20%C3%A4%201.png`;
  await withApp(t, async ({ session }) => {
    // The file manager has answered (and written down the call) before the command answers.
    assert.deepEqual(await session.invoke('reveal_in_finder', { path: picture }), done);
    assert.equal(readFileSync(record, 'utf8'), `ShowItems ${uri}\n`);
    rmSync(record);
    // quorivane-call asks the same file manager.
    assert.deepEqual(call(where, 'reveal_in_finder', { path: picture }), done);
    assert.equal(readFileSync(record, 'utf8'), `ShowItems ${uri}\n`);
  }, { home: where.home, env: { PATH: `${bin}:${process.env.PATH}` } });
  // The file manager took the call: its folder was not opened instead.
  assert.equal(existsSync(openerRecord), false);
});
