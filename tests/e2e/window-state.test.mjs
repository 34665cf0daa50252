// The window's size, place and maximized state carried from one run to the next: the real
// application moved, resized and maximized under a real window manager (openbox) with the
// mouse, closed as a window manager closes it, and started again with the same HOME; and on a
// bare X server, started with remembered states it must not follow blindly.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { App, makeTempDir, waitFor } from './webdriver.mjs';
import { closeWindow, minimumSize, moveMouse, visibleWindows } from './x11.mjs';

const run = promisify(execFile);
const limits = { timeout: 240_000 };
const screen = { width: 1920, height: 1200 };  // run-in-session.sh's Xvfb

async function tool(command, args) {
  return (await run(command, args, { timeout: 10_000 })).stdout;
}

const settingsFolder = (home) => join(home, '.config', 'QuorivaneCharacterDashboard');
const stateFile = (home) => join(settingsFolder(home), 'window-state.json');

// The application's one window (the client window, inside any frame a window manager adds).
function mainWindow(app) {
  return waitFor(async () => {
    const windows = await visibleWindows(app.pid);
    return windows.length === 1 && windows[0];
  }, { what: 'the application window' });
}

// Where the window's inside is on the screen and how large it is, as the X server has it.
async function geometry(id) {
  const info = await tool('xwininfo', ['-id', id]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'),
           width: number('Width'), height: number('Height') };
}

async function maximized(id) {
  const state = await tool('xprop', ['-id', id, '_NET_WM_STATE']);
  return state.includes('_NET_WM_STATE_MAXIMIZED_VERT') && state.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
}

// The page's size: what the window really gives it.
const inner = (app) => app.session.execute('return { width: innerWidth, height: innerHeight };');

// Waits for the window to settle at `want` (a part of its geometry), and answers its geometry.
function settled(id, want, what) {
  return waitFor(async () => {
    const now = await geometry(id);
    return Object.entries(want).every(([key, value]) => now[key] === value) && now;
  }, { what, timeout: 15_000 });
}

// Closes the window as a window manager does and waits for the application to end with 0.
async function closeApp(app) {
  await closeWindow((await mainWindow(app)).id);
  assert.equal(await app.exitStatus(), 0);
  await app.close();
}

// openbox on the test's display, with settings of its own, for the length of `body`.
async function withWindowManager(body) {
  const home = makeTempDir('quorivane-wm-');
  const wm = spawn('openbox', ['--sm-disable'], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config') }, stdio: 'ignore',
  });
  try {
    // It manages the screen once it has announced itself on the root window.
    await waitFor(async () => (await tool('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).includes('window id'),
                  { what: 'openbox to manage the screen' });
    await body();
  } finally {
    wm.kill();
    await new Promise((resolve) => (wm.exitCode !== null ? resolve() : wm.once('exit', resolve)));
    rmSync(home, { recursive: true, force: true });
  }
}

// Drags with the left button from one screen point to another in steps, with `modifier` held
// (openbox moves a window dragged with Alt held, and resizes one dragged with Alt and the
// right button).
async function drag(from, to, { button = 1, modifier = 'alt' } = {}) {
  await moveMouse(from);
  await tool('xdotool', ['keydown', modifier]);
  await tool('xdotool', ['mousedown', String(button)]);
  for (let step = 1; step <= 8; ++step) {
    await moveMouse({ x: Math.round(from.x + ((to.x - from.x) * step) / 8),
                      y: Math.round(from.y + ((to.y - from.y) * step) / 8) });
    await sleep(30);
  }
  await tool('xdotool', ['mouseup', String(button)]);
  await tool('xdotool', ['keyup', modifier]);
}

// A double click on the window's title bar: openbox maximizes the window, or restores it.
async function doubleClickTitleBar(id) {
  const at = await geometry(id);
  await moveMouse({ x: at.x + Math.round(at.width / 2), y: at.y - 8 });
  await tool('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
}

test('moved, resized and maximized under a window manager, the window comes back so after a restart', limits, async (t) => {
  const home = makeTempDir('quorivane-home-');
  let app = null;
  // A run cut short by a failure must not outlive the test.
  t.after(async () => {
    await app?.close();
    rmSync(home, { recursive: true, force: true });
  });
  await withWindowManager(async () => {
    // First run: the default size; the user moves the window with the mouse and makes it smaller.
    app = await App.launch({ home });
    let main = await mainWindow(app);
    const first = await settled(main.id, { width: 1200, height: 800 }, 'the default size');
    await drag({ x: first.x + 600, y: first.y + 400 }, { x: first.x + 600 + 137, y: first.y + 400 + 91 });
    const moved = await settled(main.id, { x: first.x + 137, y: first.y + 91 }, 'the window to follow the drag');
    // Alt and the right button near the bottom-right corner resize it.
    await drag({ x: moved.x + 1150, y: moved.y + 760 }, { x: moved.x + 1150 - 250, y: moved.y + 760 - 130 },
               { button: 3 });
    const resized = await waitFor(async () => {
      const now = await geometry(main.id);
      return now.width < 1200 && now.height < 800 && now.width === (await inner(app)).width && now;
    }, { what: 'the window to be resized' });
    assert.ok(resized.width >= 800 && resized.height >= 600, JSON.stringify(resized));
    await sleep(300);  // the last configure reaches the window
    const normal = await geometry(main.id);
    await closeApp(app);

    // What is left on disk: a file of its own; the settings file is not written for it.
    assert.deepEqual(readdirSync(settingsFolder(home)), ['window-state.json']);
    assert.equal(JSON.parse(readFileSync(stateFile(home), 'utf8')).maximized, false);

    // Second run: the same place and size. Then the user maximizes it (a double click on the
    // title bar) and closes it so.
    app = await App.launch({ home });
    main = await mainWindow(app);
    await settled(main.id, normal, 'the remembered place and size');
    assert.deepEqual(await inner(app), { width: normal.width, height: normal.height });
    assert.deepEqual(await minimumSize(main.id), { width: 800, height: 600 });
    await doubleClickTitleBar(main.id);
    await waitFor(() => maximized(main.id), { what: 'the window to be maximized' });
    const full = await waitFor(async () => {
      const size = await inner(app);
      return size.width > normal.width && size.height > normal.height && size;
    }, { what: 'the page to fill the maximized window' });
    await closeApp(app);

    // Third run: maximized again, filling the screen as before; un-maximized, the remembered
    // size and place come back.
    app = await App.launch({ home });
    main = await mainWindow(app);
    await waitFor(() => maximized(main.id), { what: 'the window to come back maximized' });
    await waitFor(async () => {
      const size = await inner(app);
      return size.width === full.width && size.height === full.height;
    }, { what: 'the page to fill the maximized window again' });
    await doubleClickTitleBar(main.id);
    await waitFor(async () => !(await maximized(main.id)), { what: 'the window to be restored' });
    await settled(main.id, normal, 'the size and place from before maximizing');
    await closeApp(app);
    assert.equal(JSON.parse(readFileSync(stateFile(home), 'utf8')).maximized, false);
  });
});

// What a state remembered from another screen, or damaged, gives on this one (no window
// manager: the window goes exactly where the application puts it).
const remembered = [
  {
    name: 'a place off every monitor is not used: the window is on the screen',
    state: { width: 1000, height: 700, x: 5000, y: 4000, maximized: false },
    expect: (at) => at.width === 1000 && at.height === 700 && at.x >= 0 && at.y >= 0 &&
                    at.x + 64 <= screen.width && at.y + 32 <= screen.height,
  },
  {
    name: 'a place on the screen is used',
    state: { width: 1000, height: 700, x: 321, y: 123, maximized: false },
    expect: (at) => at.width === 1000 && at.height === 700 && at.x === 321 && at.y === 123,
  },
  {
    name: 'a size below the minimum gives the minimum',
    state: { width: 300, height: 200, x: 40, y: 30, maximized: false },
    expect: (at) => at.width === 800 && at.height === 600 && at.x === 40 && at.y === 30,
  },
  {
    name: 'a size from a larger screen fits this one',
    state: { width: 4000, height: 3000, x: 0, y: 0, maximized: false },
    expect: (at) => at.width === screen.width && at.height === screen.height,
  },
  {
    name: 'a damaged file gives the default size',
    text: '{"width":1000,"hei',
    expect: (at) => at.width === 1200 && at.height === 800,
  },
];

test('a remembered state is checked against the screen there is now', limits, async (t) => {
  for (const c of remembered) {
    await t.test(c.name, async (st) => {
      const home = makeTempDir('quorivane-home-');
      st.after(() => rmSync(home, { recursive: true, force: true }));
      mkdirSync(settingsFolder(home), { recursive: true });
      writeFileSync(stateFile(home), c.text ?? JSON.stringify(c.state));
      const app = await App.launch({ home });
      try {
        const main = await mainWindow(app);
        const at = await waitFor(async () => {
          const now = await geometry(main.id);
          return c.expect(now) && now;
        }, { what: `the window placed (${c.name})` }).catch(async (error) => {
          throw new Error(`${error.message}; it is at ${JSON.stringify(await geometry(main.id))}`);
        });
        assert.deepEqual(await inner(app), { width: at.width, height: at.height });
        await closeApp(app);
        // Closed, the file holds a whole state again.
        assert.ok(existsSync(stateFile(home)));
        const saved = JSON.parse(readFileSync(stateFile(home), 'utf8'));
        assert.deepEqual([saved.width, saved.height], [at.width, at.height]);
      } finally {
        await app.close();
      }
    });
  }
});
