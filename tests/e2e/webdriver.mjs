// A small WebDriver client for driving the real application window through WebKitWebDriver,
// plus the fixture that starts the application for one test with a fresh HOME.
import { spawn } from 'node:child_process';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const here = dirname(fileURLToPath(import.meta.url));

// The executable under test; CMake passes the one it built.
export const appBinary = resolve(
  process.env.QUORIVANE_DASHBOARD ?? join(here, '..', '..', 'build', 'quorivane-dashboard'),
);
const launcher = join(here, 'launch-app.sh');

// The page's way of naming a local file: every byte but A-Z a-z 0-9 - . _ ~ escaped.
export function assetUrl(path) {
  let url = 'asset://localhost/';
  for (const byte of Buffer.from(path, 'utf8')) {
    const c = String.fromCharCode(byte);
    url += /[A-Za-z0-9._~-]/.test(c) ? c : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return url;
}

// The bytes of a _meta.json record as the app writes it (two-space indent, one link a line).
export function metaText(name, shortPrompt, personen, orte) {
  const list = (items) => (items.length === 0
    ? '[]'
    : `[\n${items.map((item) => `    ${JSON.stringify(item)}`).join(',\n')}\n  ]`);
  return `{\n  "name": ${JSON.stringify(name)},\n  "shortPrompt": ${JSON.stringify(shortPrompt)},\n` +
         `  "personen": ${list(personen)},\n  "orte": ${list(orte)}\n}`;
}

const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

// Polls `probe` until it returns something other than undefined/false, or gives up.
export async function waitFor(probe, { timeout = 10_000, interval = 50, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false && value !== null) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`Timed out after ${timeout} ms waiting for ${what}` +
                      (lastError ? `: ${lastError.message ?? lastError}` : ''));
    }
    await sleep(interval);
  }
}

// Whether the dialog or lightbox `id` is open; and waiting until it is, and has stopped
// moving in (WebDriver does not click what is still moving).
// The grid's cards in the list's order, as a user scrolling through it sees them (the grid
// holds only the rows near the view, reused as it scrolls): each card's name, '+' for the
// new-item card. The window is scrolled down the grid a screen at a time, then back.
export const gridNames = (session) => session.executeAsync(`
  const done = arguments[arguments.length - 1];
  const container = document.getElementById('cards-container');
  const found = new Map();
  const collect = () => {
    for (const card of container.querySelectorAll('.card[data-index]')) {
      found.set(Number(card.dataset.index), card.dataset.name ?? '+');
    }
  };
  const frames = () => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next)));
  (async () => {
    collect();
    const box = container.getBoundingClientRect();
    if (box.width > 0 && box.height > innerHeight) {
      const start = scrollY;
      const top = box.top + start;
      for (let y = top; y < top + box.height; y += innerHeight) {
        scrollTo(0, y);
        await frames();
        collect();
      }
      scrollTo(0, start);
      await frames();
    }
    return [...found.keys()].sort((a, b) => a - b).map((index) => found.get(index));
  })().then(done, (error) => done(String(error)));`);

export const isActive = (session, id) => session.execute(
  'return document.getElementById(arguments[0]).classList.contains("active");', [id]);
export const waitOpen = (session, id) => waitFor(() => session.execute(`
  const element = document.getElementById(arguments[0]);
  return element.classList.contains('active') && element.getAnimations({ subtree: true }).length === 0;`, [id]),
{ what: `${id} to open` });

// The page's messages (the app's own message dialog) are kept in window.messages as they
// show, and each is closed at once, so that nothing waits for a click; takeMessages answers
// and forgets those kept. A test of the dialog itself leaves them alone.
export const catchMessages = (session) => session.execute(`
  window.messages = [];
  const overlay = document.getElementById('message-modal');
  const text = document.getElementById('message-text');
  let seen = null;
  new MutationObserver(() => {
    if (!overlay.classList.contains('active') || text.firstChild === seen) return;
    seen = text.firstChild;
    window.messages.push(text.textContent);
    document.getElementById('message-ok-btn').click();
  }).observe(overlay, { attributes: true, childList: true, subtree: true, characterData: true });`);
export const takeMessages = (session) => session.execute(
  'const taken = window.messages; window.messages = []; return taken;');

// Waits until the item page's hero picture, if it shows one, has loaded: until then whatever
// lies below it is not yet where it will be.
export function waitForHeroPicture(session) {
  return waitFor(() => session.execute(`
    const hero = document.getElementById('detail-hero-image');
    return hero.classList.contains('hidden') || !hero.getAttribute('src') || (hero.complete && hero.naturalWidth > 0);`),
  { what: 'the hero picture to load' });
}

// The one fake of the end-to-end tests: an `xdg-open` in `dir`/bin that writes down its
// arguments, one per line. Put `bin` first in the app's PATH. Programs are started without
// waiting for them, so `opened()` waits for the record, answers its lines and starts afresh.
export function fakeOpener(dir) {
  const bin = join(dir, 'bin');
  const record = join(dir, 'opened.txt');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'),
                `#!/bin/sh\nfor argument in "$@"; do printf '%s\\n' "$argument" >>'${record}'; done\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const opened = async () => {
    const text = await waitFor(() => existsSync(record) && readFileSync(record, 'utf8').endsWith('\n') &&
                                      readFileSync(record, 'utf8'), { what: 'the opener to be started' });
    rmSync(record);
    return text.split('\n').slice(0, -1);
  };
  return { bin, record, opened };
}

export function makeTempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status} ${value?.error ?? ''}: ${value?.message ?? ''}`);
    this.status = status;
    this.error = value?.error;
  }
}

// One running WebKitWebDriver, started with the environment the application should get.
export class Driver {
  constructor(child, port) {
    this.child = child;
    this.base = `http://127.0.0.1:${port}`;
    this.output = '';
  }

  static async start(env) {
    let lastError;
    // The free port can be taken between the probe and the driver's bind; try again then.
    for (let attempt = 0; attempt < 3; ++attempt) {
      const port = await freePort();
      const child = spawn('WebKitWebDriver', [`--port=${port}`], {
        env,
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      const driver = new Driver(child, port);
      const keep = (chunk) => {
        driver.output += chunk;
        if (driver.output.length > 200_000) driver.output = driver.output.slice(-100_000);
      };
      child.stdout.setEncoding('utf8').on('data', keep);
      child.stderr.setEncoding('utf8').on('data', keep);
      driver.exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
      try {
        await waitFor(async () => {
          if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${driver.output}`);
          const response = await fetch(`${driver.base}/status`);
          return (await response.json()).value?.ready;
        }, { timeout: 10_000, what: 'WebKitWebDriver to listen' });
        return driver;
      } catch (error) {
        lastError = error;
        await driver.stop();
      }
    }
    throw lastError;
  }

  async request(method, path, body, { timeout = 60_000 } = {}) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeout),
    });
    const text = await response.text();
    const value = text ? JSON.parse(text).value : null;
    if (!response.ok) throw new WebDriverError(method, path, response.status, value);
    return value;
  }

  // Stops this driver (and with it any browser it still runs), by its own PID only.
  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      const ended = await Promise.race([this.exited, sleep(5_000).then(() => null)]);
      if (!ended) {
        this.child.kill('SIGKILL');
        await this.exited;
      }
    }
    // The application inherits these pipes; do not let a straggler keep the test runner alive.
    this.child.stdout.destroy();
    this.child.stderr.destroy();
  }
}

// A WebDriver session on the application's own window.
export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  static async start(driver, { binary, args = ['--automation'] }) {
    const value = await driver.request('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
      },
    });
    return new Session(driver, value.sessionId);
  }

  command(method, path, body, options) {
    return this.driver.request(method, `/session/${this.id}${path}`, body, options);
  }

  // Runs a function body in the page; its `arguments` are `args`.
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Runs a function body in the page that finishes by calling its last argument.
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  // Calls the bridge and reports how the promise settled, as {ok, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       window.quorivane.invoke(command, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: String(error) }));`,
      [command, args],
    );
  }

  async setTimeouts(timeouts) {
    await this.command('POST', '/timeouts', timeouts);
  }

  async waitUntilReady(timeout = 15_000) {
    await waitFor(
      () => this.execute(`return document.readyState === 'complete' &&
                                 document.documentElement.dataset.ready === 'true';`),
      { timeout, what: 'the page to be ready' },
    );
  }

  // Loads the page afresh and waits for its start-up.
  async reload() {
    await this.command('POST', '/refresh', {});
    await this.waitUntilReady();
  }

  title() {
    return this.command('GET', '/title');
  }

  url() {
    return this.command('GET', '/url');
  }

  windowRect() {
    return this.command('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.command('POST', '/window/rect', rect);
  }

  windowHandles() {
    return this.command('GET', '/window/handles');
  }

  async findElement(css) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: css });
    return value[elementKey];
  }

  async click(css) {
    const element = await this.findElement(css);
    await this.command('POST', `/element/${element}/click`, {});
  }

  // Empties a field and types `text` into it as keystrokes; a line break is the Enter key.
  async fill(css, text) {
    const element = await this.findElement(css);
    await this.command('POST', `/element/${element}/clear`, {});
    if (text) await this.command('POST', `/element/${element}/value`, { text: text.replaceAll('\n', '\uE007') });
  }

  // Closes the window; a hung application must not hold the caller for long.
  async end() {
    await this.command('DELETE', '', undefined, { timeout: 15_000 });
  }
}

// One application run for one test: a fresh HOME, a driver started with it, a session on the
// real window, and the application's PID and exit status as the launcher records them.
export class App {
  constructor() {
    this.dirs = [];
    this.driver = null;
    this.session = null;
  }

  // `binary`: what the launcher starts in place of the application (a wrapper that runs it).
  static async launch({ home, env: extraEnv = {}, binary = appBinary } = {}) {
    const app = new App();
    try {
      app.home = home ?? app.tempDir('quorivane-home-');
      app.recordDir = app.tempDir('quorivane-run-');
      const env = { ...process.env, ...extraEnv, HOME: app.home,
                    QUORIVANE_E2E_APP: binary, QUORIVANE_E2E_RECORD: app.recordDir };
      // The settings must come from the fresh HOME alone, and so must the thumbnail cache.
      delete env.XDG_CONFIG_HOME;
      delete env.XDG_CACHE_HOME;
      app.driver = await Driver.start(env);
      app.session = await app.whileRunning(Session.start(app.driver, { binary: launcher }));
      await app.session.setTimeouts({ script: 30_000 });
      await app.session.waitUntilReady();
      return app;
    } catch (error) {
      const log = app.log();
      await app.close();
      throw new Error(`The application could not be started: ${error.message}\n` +
                      `driver and application output:\n${log}`, { cause: error });
    }
  }

  // Settles like `promise`, but fails at once if the application ends first (the driver
  // would only notice after its own long timeout).
  async whileRunning(promise) {
    let settled = false;
    promise.then(() => { settled = true; }, () => { settled = true; });
    const statusFile = join(this.recordDir, 'status');
    while (!settled) {
      if (existsSync(statusFile)) {
        throw new Error(`the application ended with status ${readFileSync(statusFile, 'utf8').trim()}`);
      }
      await sleep(50);
    }
    return promise;
  }

  tempDir(prefix) {
    const dir = makeTempDir(prefix);
    this.dirs.push(dir);
    return dir;
  }

  get configFile() {
    return join(this.home, '.config', 'QuorivaneCharacterDashboard', 'config.json');
  }

  // The application's PID, as written by the launcher before it waits for it.
  get pid() {
    const text = readFileSync(join(this.recordDir, 'pid'), 'utf8').trim();
    return Number(text);
  }

  // The application's exit status once it has ended.
  async exitStatus(timeout = 10_000) {
    const file = join(this.recordDir, 'status');
    // The launcher moves the complete file into place.
    const text = await waitFor(() => existsSync(file) && readFileSync(file, 'utf8'),
                               { timeout, what: 'the application to exit' });
    return Number(text.trim());
  }

  // Ends the session if it is still open (which closes the window), stops the driver and
  // removes the temporary folders. Answers the application's exit status, or null when it had
  // to be killed because it did not end by itself.
  async close() {
    if (this.session) {
      try {
        await this.session.end();
      } catch {
        // The window may already be gone, which ends the session from the other side.
      }
      this.session = null;
    }
    let status = null;
    if (this.recordDir && existsSync(join(this.recordDir, 'pid'))) {
      try {
        status = await this.exitStatus(10_000);
      } catch {
        // A hung application is ours to stop; never leave it behind.
        try {
          process.kill(this.pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
    }
    if (this.driver) {
      await this.driver.stop();
      this.driver = null;
    }
    for (const dir of this.dirs) rmSync(dir, { recursive: true, force: true });
    this.dirs = [];
    return status;
  }

  // The tail of what the driver and the application wrote, for failure reports.
  log() {
    return this.driver?.output.slice(-4000) ?? '';
  }
}

// Runs `body` with a freshly launched application and always cleans up; a failure carries
// the application's output. Closing the window at the end must end the application with 0.
export async function withApp(t, body, options) {
  const app = await App.launch(options);
  let failed = true;
  try {
    await body(app);
    failed = false;
  } finally {
    if (failed) t.diagnostic(`driver and application output:\n${app.log()}`);
    const status = await app.close();
    if (!failed && status !== 0) {
      throw new Error(`the application ended with status ${status} when its window closed`);
    }
  }
}
