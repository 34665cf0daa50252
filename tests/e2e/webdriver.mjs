// A small WebDriver client for driving the real application window through WebKitWebDriver,
// plus the fixture that starts the application for one test with a fresh HOME.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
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

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60_000),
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

  command(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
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

  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  async end() {
    await this.command('DELETE', '');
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

  static async launch({ home, env: extraEnv = {} } = {}) {
    const app = new App();
    try {
      app.home = home ?? app.tempDir('quorivane-home-');
      app.recordDir = app.tempDir('quorivane-run-');
      const env = { ...process.env, ...extraEnv, HOME: app.home,
                    QUORIVANE_E2E_APP: appBinary, QUORIVANE_E2E_RECORD: app.recordDir };
      // The settings must come from the fresh HOME alone.
      delete env.XDG_CONFIG_HOME;
      app.driver = await Driver.start(env);
      app.session = await Session.start(app.driver, { binary: launcher });
      await app.session.setTimeouts({ script: 30_000 });
      await app.session.waitUntilReady();
      return app;
    } catch (error) {
      await app.close();
      throw error;
    }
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
    const text = await waitFor(
      () => existsSync(file) && readFileSync(file, 'utf8').endsWith('\n') && readFileSync(file, 'utf8'),
      { timeout, what: 'the application to exit' },
    );
    return Number(text.trim());
  }

  isRunning() {
    try {
      process.kill(this.pid, 0);
      return true;
    } catch {
      return false;
    }
  }

  // Ends the session if it is still open, stops the driver and removes the temporary folders.
  async close({ keepDirs = [] } = {}) {
    if (this.session) {
      try {
        await this.session.end();
      } catch {
        // The window may already be gone, which ends the session from the other side.
      }
      this.session = null;
    }
    if (this.driver) {
      await this.driver.stop();
      this.driver = null;
    }
    for (const dir of this.dirs) {
      if (!keepDirs.includes(dir)) rmSync(dir, { recursive: true, force: true });
    }
    this.dirs = this.dirs.filter((dir) => keepDirs.includes(dir));
  }
}
