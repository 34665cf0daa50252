// The real application in a real WebKitGTK window under Xvfb, driven through WebKitWebDriver,
// each run with a fresh HOME; files on disk are checked afterwards.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import {
  copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { appBinary, assetUrl, makeTempDir, waitFor, withApp } from './webdriver.mjs';
import {
  closeWindow, focus, isVisible, minimumSize, pressKeys, typeText, visibleWindows, waitForWindow,
  windowPicture,
} from './x11.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const mascot = join(here, '..', '..', 'ui', 'mascot.png');
const logo = join(here, '..', '..', 'ui', 'logo.png');
const desktopEntry = join(here, '..', '..', 'packaging', 'app.quorivane.CharacterDashboard.desktop');
const limits = { timeout: 90_000 };

// The colour of one pixel of a PNG, as ImageMagick names it ("srgb(r,g,b)").
function pixel(png, x, y) {
  return new Promise((resolve, reject) => {
    const child = spawn('convert', ['png:-', '-format', `%[pixel:p{${x},${y}}]`, 'info:-']);
    let out = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out.trim()) : reject(new Error(`convert: ${code}`))));
    child.stdin.end(png);
  });
}

// The application's window: before any dialog, its only visible one.
function mainWindow(app) {
  return waitFor(async () => {
    const windows = await visibleWindows(app.pid);
    return windows.length === 1 && windows[0];
  }, { what: 'the application window' });
}

test('the window opens at its size with the page fully rendered, keeps its minimum size and grows', limits, async (t) => {
  await withApp(t, async (app) => {
    const { session } = app;
    const main = await mainWindow(app);
    assert.equal(main.name, 'Quorivane Character Dashboard');
    assert.equal(await session.title(), 'Quorivane Character Dashboard');
    assert.equal(await session.url(), 'quorivane://localhost/index.html');

    // A fresh HOME has no root folder: the welcome screen shows, the main screen does not.
    const page = await session.executeAsync(`
      const done = arguments[0];
      const logo = document.getElementById('welcome-logo');
      const shown = (id) => !document.getElementById(id).classList.contains('hidden') &&
                            getComputedStyle(document.getElementById(id)).display !== 'none';
      logo.decode().then(() => logo.naturalWidth, () => 'not loaded').then((logoWidth) => done({
        inner: [innerWidth, innerHeight],
        background: getComputedStyle(document.body).backgroundColor,
        logo: logoWidth,
        logoHeight: logo.getBoundingClientRect().height,
        welcome: shown('welcome-screen'),
        main: shown('main-app'),
        title: document.querySelector('#welcome-screen [data-i18n="welcomeTitle"]').textContent,
        button: document.getElementById('select-folder-btn').textContent,
        buttonBackground: getComputedStyle(document.getElementById('select-folder-btn')).backgroundColor,
      }));`);
    // Texts come from the translations module, colours and sizes from the stylesheet.
    assert.deepEqual(page, {
      inner: [1200, 800],
      background: 'rgb(229, 229, 229)',
      logo: 500,
      logoHeight: 180,
      welcome: true,
      main: false,
      title: 'Quorivane Character Dashboard',
      button: 'Select Folder',
      buttonBackground: 'rgb(253, 183, 7)',
    });
    // What is really painted, not just what the DOM claims. The main screen shows for a
    // moment while the page asks for the root folder, so wait for the welcome screen's frame.
    const button = await session.execute(`
      const box = document.getElementById('select-folder-btn').getBoundingClientRect();
      return [Math.round(box.left + 4), Math.round(box.top + box.height / 2)];`);
    const painted = await waitFor(async () => {
      const png = await windowPicture(main.id);
      const colours = [await pixel(png, 5, 5), await pixel(png, ...button)];
      return colours[0] === 'srgb(229,229,229)' && colours;
    }, { what: 'the welcome screen to be painted' });
    assert.deepEqual(painted, ['srgb(229,229,229)', 'srgb(253,183,7)']);

    assert.deepEqual(await minimumSize(main.id), { width: 800, height: 600 });
    const inner = () => session.execute('return { width: innerWidth, height: innerHeight };');
    await session.setWindowRect({ width: 500, height: 400 });
    const shrunk = await waitFor(async () => {
      const size = await inner();
      return (size.width < 1200 || size.height < 800) && size;
    }, { what: 'the page to follow the smaller window' });
    assert.ok(shrunk.width >= 800 && shrunk.height >= 600, `shrunk to ${JSON.stringify(shrunk)}`);
    await session.setWindowRect({ width: 1500, height: 1000 });
    await waitFor(async () => {
      const grown = await inner();
      return grown.width === 1500 && grown.height === 1000;
    }, { what: 'the page to fill the enlarged window' });
  });
});

// The icons of a window's _NET_WM_ICON, each as its size and its pixels (ARGB, row by row).
function windowIcons(id) {
  // xprop reads only the first part of a large property unless told otherwise.
  const text = execFileSync('xprop', ['-id', id, '-len', String(16 << 20), '-notype',
                                      '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON'],
                            { encoding: 'utf8', maxBuffer: 64 << 20 });
  const numbers = (text.split('=')[1] ?? '').split(',').map(Number);
  const icons = [];
  for (let at = 0; at + 2 <= numbers.length;) {
    const [width, height] = numbers.slice(at, at + 2);
    icons.push({ size: [width, height], pixels: numbers.slice(at + 2, at + 2 + width * height) });
    at += 2 + width * height;
  }
  return icons;
}

// A PNG's pixels as _NET_WM_ICON holds them: ARGB, row by row.
function argbPixels(png) {
  const rgba = execFileSync('convert', [png, '-depth', '8', 'rgba:-'], { maxBuffer: 64 << 20 });
  const pixels = [];
  for (let at = 0; at < rgba.length; at += 4) {
    pixels.push(((rgba[at + 3] << 24) | (rgba[at] << 16) | (rgba[at + 1] << 8) | rgba[at + 2]) >>> 0);
  }
  return pixels;
}

test('the window carries the mascot as its icon and the name its desktop entry knows it by', limits, async (t) => {
  await withApp(t, async (app) => {
    const main = await mainWindow(app);
    // The desktop finds the entry (and so the task switcher's name and icon) by WM_CLASS.
    const entry = readFileSync(desktopEntry, 'utf8');
    const startupWMClass = /^StartupWMClass=(.+)$/m.exec(entry)?.[1];
    const wmClass = execFileSync('xprop', ['-id', main.id, 'WM_CLASS'], { encoding: 'utf8' });
    assert.deepEqual([...wmClass.matchAll(/"([^"]*)"/g)].map((found) => found[1]),
                     [startupWMClass, startupWMClass], wmClass);
    // One name throughout: the entry's file name, its icon's name and the window's class.
    assert.equal(/^Icon=(.+)$/m.exec(entry)?.[1], startupWMClass);
    assert.equal(`${startupWMClass}.desktop`, desktopEntry.split('/').at(-1));

    // The mascot at the sizes docks and switchers ask for; the 128 px one is the installed
    // 128 px icon, pixel for pixel.
    const icons = windowIcons(main.id);
    assert.deepEqual(icons.map((icon) => icon.size),
                     [16, 24, 32, 48, 64, 128, 256].map((size) => [size, size]));
    for (const icon of icons) {
      assert.equal(icon.pixels.length, icon.size[0] * icon.size[1], `whole ${icon.size} icon`);
      assert.ok(icon.pixels.some((argb) => argb >>> 24 === 0xff), `${icon.size} icon is drawn`);
    }
    assert.deepEqual(icons[5].pixels, argbPixels(logo));
  });
});

test('the bridge, asset URLs and the page boundaries', limits, async (t) => {
  await withApp(t, async (app) => {
    const { session } = app;

    // A fresh HOME: no root folder yet, and reading it wrote no settings file.
    assert.deepEqual(await session.invoke('get_root_folder'), { ok: true, value: null });
    assert.deepEqual(readdirSync(dirname(app.configFile)), []);

    for (const name of ['no_such_command', 'Get_Root_Folder', 'GET_ROOT_FOLDER', 'get_root_folder/x',
                        'größe']) {
      assert.deepEqual(await session.invoke(name), { ok: false, error: `Unknown command "${name}"` },
                       name);
    }

    const folder = join(app.tempDir('quorivane-assets-'), 'Bilder é');
    mkdirSync(folder);
    const bytes = Buffer.alloc(3000, 0);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
    const dataFile = join(folder, 'raw data ü.bin');
    writeFileSync(dataFile, bytes);
    const picture = join(folder, 'mascot copy ñ.png');
    copyFileSync(mascot, picture);

    const fetchAsset = (url) => session.executeAsync(`
      const [url, done] = arguments;
      fetch(url).then(async (response) => {
        const body = new Uint8Array(await response.arrayBuffer());
        let binary = '';
        for (const byte of body) binary += String.fromCharCode(byte);
        done({ status: response.status, body: btoa(binary) });
      }, (error) => done({ error: String(error) }));`, [url]);

    assert.deepEqual(await fetchAsset(assetUrl(dataFile)),
                     { status: 200, body: bytes.toString('base64') });
    for (const [what, url] of [
      ['a missing file', assetUrl(join(folder, 'missing.png'))],
      ['a folder', assetUrl(folder)],
      ['a relative path', assetUrl('tmp/x.png')],
    ]) {
      assert.equal((await fetchAsset(url)).status, 404, what);
    }
    const shown = await session.executeAsync(`
      const [url, done] = arguments;
      const img = new Image();
      img.onload = () => done(img.naturalWidth);
      img.onerror = () => done('error');
      img.src = url;`, [assetUrl(picture)]);
    assert.equal(shown, 500);

    // Neither a navigation nor a new window may leave the page; a local server sees any try.
    const requests = [];
    const server = createServer((request, response) => {
      requests.push(request.url);
      response.end('<title>elsewhere</title>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const elsewhere = `http://127.0.0.1:${server.address().port}`;
      const handles = await session.windowHandles();
      const before = (await visibleWindows(app.pid)).map((w) => w.id);
      const opened = await session.execute(`
        window.stayedHere = true;
        const opened = window.open(arguments[0] + '/new-window');
        location.href = arguments[0] + '/navigation';
        return opened === null;`, [elsewhere]);
      assert.equal(opened, true, 'window.open gave a window');
      // Nothing happening is only visible by waiting a while.
      await sleep(1500);
      assert.deepEqual(requests, []);
      assert.equal(await session.url(), 'quorivane://localhost/index.html');
      assert.equal(await session.execute('return window.stayedHere === true;'), true);
      assert.deepEqual(await session.windowHandles(), handles);
      assert.deepEqual((await visibleWindows(app.pid)).map((w) => w.id), before);
    } finally {
      server.close();
    }
  });
});

// Starts select_root_folder in the page without waiting for it; `outcome` reads how it settled.
async function startFolderPicker(session) {
  await session.execute(`
    window.pickerOutcome = null;
    window.quorivane.invoke('select_root_folder').then(
      (value) => { window.pickerOutcome = { ok: true, value }; },
      (error) => { window.pickerOutcome = { ok: false, error: String(error) }; });`);
  return {
    outcome: () => session.execute('return window.pickerOutcome;'),
  };
}

// Gives the dialog the keys of each step in turn until the call settles, as long as the
// dialog stays open.
async function answerDialog(app, picker, dialog, steps) {
  for (const step of steps) {
    if (await isVisible(app.pid, dialog.id)) {
      await focus(dialog.id);
      await step();
    }
    try {
      return await waitFor(picker.outcome, { timeout: 2_000, what: 'the picker to answer' });
    } catch {
      // Not answered yet: look again, and repeat the keys if the dialog is still there.
    }
  }
  return waitFor(picker.outcome, { timeout: 2_000, what: 'the picker to answer' });
}

test('choosing a root folder in the GTK folder picker, then cancelling it', limits, async (t) => {
  await withApp(t, async (app) => {
    const { session } = app;
    const library = join(app.tempDir('quorivane-library-'), 'My Library é');
    mkdirSync(library);

    // The welcome screen's button opens the picker; the main screen shows once it answers.
    const screens = () => session.execute(`
      const shown = (id) => !document.getElementById(id).classList.contains('hidden');
      return { welcome: shown('welcome-screen'), main: shown('main-app') };`);
    assert.deepEqual(await screens(), { welcome: true, main: false });
    await session.click('#select-folder-btn');
    const mainShown = {
      outcome: async () => {
        const now = await screens();
        return !now.welcome && now.main;
      },
    };
    let dialog = await waitForWindow(app.pid, 'GtkFileChooserDialog');
    // The picker opens in the home folder (there is no library yet); the folder is typed into
    // its location entry. When the entry's completion list has popped up, the first Return only
    // closes it.
    const typeFolder = async () => {
      await pressKeys('ctrl+l', 'ctrl+a');
      await typeText(library);
      await pressKeys('Return');
    };
    const pressReturn = () => pressKeys('Return');
    assert.equal(await answerDialog(app, mainShown, dialog, [typeFolder, pressReturn, pressReturn]), true);

    assert.equal(readFileSync(app.configFile, 'utf8'), JSON.stringify({ rootFolder: library }));
    assert.deepEqual(readdirSync(dirname(app.configFile)), ['config.json']);
    assert.deepEqual(readdirSync(library).sort(), ['Characters', 'Locations', 'Projects']);
    for (const name of readdirSync(library)) assert.ok(statSync(join(library, name)).isDirectory());

    // The new library is empty: the characters tab holds only the new-item card.
    const grid = () => session.execute(`
      return [...document.querySelectorAll('#cards-container .card')].map((card) => card.textContent);`);
    assert.deepEqual(await grid(), ['+New Character']);

    // A new start of the page reads the choice back and goes straight to the main screen,
    // whose settings dialog names the folder.
    await session.reload();
    assert.deepEqual(await screens(), { welcome: false, main: true });
    assert.deepEqual(await grid(), ['+New Character']);
    await session.click('#settings-btn');
    assert.equal(await session.execute(`
      return document.getElementById('settings-modal').classList.contains('active') &&
             document.getElementById('current-folder-path').textContent;`), library);

    // Cancelling leaves the settings file as it was, not even rewritten.
    const before = statSync(app.configFile);
    const picker = await startFolderPicker(session);
    dialog = await waitForWindow(app.pid, 'GtkFileChooserDialog');
    const pressEscape = () => pressKeys('Escape');
    assert.deepEqual(await answerDialog(app, picker, dialog, [pressEscape, pressEscape]),
                     { ok: true, value: null });
    const after = statSync(app.configFile);
    assert.equal(readFileSync(app.configFile, 'utf8'), JSON.stringify({ rootFolder: library }));
    assert.deepEqual([after.ino, after.mtimeMs], [before.ino, before.mtimeMs]);
  });
});

test('the application exits with status 0 when its window is closed or it is terminated', limits, async (t) => {
  const endings = [
    ['WM_DELETE_WINDOW', async (app) => closeWindow((await mainWindow(app)).id)],
    ['SIGTERM', async (app) => process.kill(app.pid, 'SIGTERM')],
    // A command still waits for the picker then; it must not hold the application open.
    ['WM_DELETE_WINDOW with the folder picker open', async (app) => {
      const main = await mainWindow(app);
      await startFolderPicker(app.session);
      await waitForWindow(app.pid, 'GtkFileChooserDialog');
      await closeWindow(main.id);
    }],
    // GTK's own message then runs a loop inside the application's, which must not keep the
    // process alive without its window.
    ['WM_DELETE_WINDOW while the folder picker shows a message of its own', async (app) => {
      const main = await mainWindow(app);
      await startFolderPicker(app.session);
      const dialog = await waitForWindow(app.pid, 'GtkFileChooserDialog');
      await focus(dialog.id);
      // A typed folder that does not exist makes the picker complain.
      await typeText('/no-such-folder-here/My Library');
      await pressKeys('Return');
      await waitFor(async () => (await visibleWindows(app.pid)).length >= 3,
                    { what: "the picker's message" });
      await closeWindow(main.id);
    }],
  ];
  for (const [how, end] of endings) {
    await t.test(how, async (st) => {
      await withApp(st, async (app) => {
        await end(app);
        assert.equal(await app.exitStatus(), 0);
      });
    });
  }
});

test('without a display the application reports the failure and exits with status 101', limits, async () => {
  const home = makeTempDir('quorivane-home-');
  const env = { ...process.env, HOME: home };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.XDG_CONFIG_HOME;
  try {
    const child = spawn(appBinary, [], { env, stdio: ['ignore', 'ignore', 'pipe'], timeout: 30_000 });
    let stderr = '';
    child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
    const [code] = await new Promise((resolve) => child.on('close', (...ended) => resolve(ended)));
    assert.equal(code, 101, stderr);
    assert.match(stderr, /display/i);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
