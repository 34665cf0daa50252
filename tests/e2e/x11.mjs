// The application's X11 windows as a user (or a window manager) sees them, through xdotool,
// xprop and the close-window helper.
import { execFile } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { waitFor } from './webdriver.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));

// Built by tests/e2e/CMakeLists.txt; CMake passes its path.
const closeWindowHelper = resolve(
  process.env.QUORIVANE_CLOSE_WINDOW ?? join(here, '..', '..', 'build', 'tests', 'e2e', 'close-window'),
);

async function tool(command, args) {
  const { stdout } = await run(command, args, { timeout: 10_000 });
  return stdout;
}

// The mapped top-level windows of process `pid`, with their role and name.
export async function visibleWindows(pid) {
  let ids;
  try {
    ids = (await tool('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid),
                                  '--class', '.']))
      .split('\n').filter(Boolean);
  } catch (error) {
    // xdotool reports "nothing found" as a failure.
    if (error.code === 1) return [];
    throw error;
  }
  const windows = [];
  for (const id of ids) {
    let properties;
    try {
      properties = await tool('xprop', ['-id', id, 'WM_WINDOW_ROLE', '_NET_WM_NAME']);
    } catch {
      continue;  // gone in the meantime
    }
    windows.push({
      id,
      role: /WM_WINDOW_ROLE\(STRING\) = "(.*)"/.exec(properties)?.[1] ?? null,
      name: /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(properties)?.[1] ?? null,
    });
  }
  return windows;
}

// Waits for the visible window of `pid` with WM_WINDOW_ROLE `role`.
export function waitForWindow(pid, role, timeout = 10_000) {
  return waitFor(async () => (await visibleWindows(pid)).find((w) => w.role === role),
                 { timeout, what: `a visible window with role ${role}` });
}

// A PNG of what the X server shows in window `id`: what is really on the screen. (WebDriver's
// screenshot asks WebKit to paint the page again, and never answers when the page is drawn
// without compositing, as it is on a machine without a GPU.)
export async function windowPicture(id) {
  const { stdout } = await run('import', ['-window', id, 'png:-'],
                               { timeout: 20_000, encoding: 'buffer', maxBuffer: 64 << 20 });
  return stdout;
}

// The same of the main window of process `pid` (its one visible window with role "main").
export async function mainWindowPicture(pid) {
  return windowPicture((await waitForWindow(pid, 'main')).id);
}

export async function isVisible(pid, id) {
  return (await visibleWindows(pid)).some((w) => w.id === id);
}

// The minimum size the program asks for in WM_NORMAL_HINTS, or null.
export async function minimumSize(id) {
  const hints = await tool('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
  const found = /program specified minimum size: (\d+) by (\d+)/.exec(hints);
  return found ? { width: Number(found[1]), height: Number(found[2]) } : null;
}

// Gives `id` the keyboard focus (there is no window manager to do it) and types into it.
export async function focus(id) {
  await tool('xdotool', ['windowfocus', '--sync', id]);
}

// Where the top-left corner of window `id` is on the screen.
export async function windowOrigin(id) {
  const info = await tool('xwininfo', ['-id', id]);
  return {
    x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
    y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]),
  };
}

// The middles of page elements (CSS selectors) as points in the page (`client`) and on the
// screen (`screen`), after `scroll` (a function body run in the page first, if given). The
// page is not scrolled in between, so the points hold together.
export async function elementPoints(session, windowId, selectors, scroll = '') {
  const points = await session.execute(`${scroll};
    return arguments[0].map((selector) => {
      const box = document.querySelector(selector).getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
    });`, [selectors]);
  const origin = await windowOrigin(windowId);
  return points.map((client) => ({ client, screen: { x: origin.x + client.x, y: origin.y + client.y } }));
}

// The middle of one page element on the screen, scrolled into view first.
export async function screenPoint(session, windowId, selector) {
  const scroll = `document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: 'center' })`;
  return (await elementPoints(session, windowId, [selector], scroll))[0].screen;
}

// Moves the pointer and waits until it is there (xdotool would wait forever for a move to
// where it already is).
export async function moveMouse({ x, y }) {
  const at = await tool('xdotool', ['getmouselocation', '--shell']);
  if (Number(/X=(-?\d+)/.exec(at)[1]) === x && Number(/Y=(-?\d+)/.exec(at)[1]) === y) return;
  await tool('xdotool', ['mousemove', '--sync', String(x), String(y)]);
}

// A click of the left button at a screen point, as a hand on the mouse makes it.
export async function clickAt(point) {
  await moveMouse(point);
  await tool('xdotool', ['click', '1']);
}

export async function pressKeys(...keys) {
  await tool('xdotool', ['key', '--clearmodifiers', ...keys]);
}

export async function typeText(text) {
  await tool('xdotool', ['type', '--delay', '5', text]);
}

// Asks the window to close as a window manager would (WM_DELETE_WINDOW).
export async function closeWindow(id) {
  await tool(closeWindowHelper, [id]);
}
