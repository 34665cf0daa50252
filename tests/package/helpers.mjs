// Shared by the packaging tests: running programs, and starting an installed executable to
// see its window come up and close.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { promisify } from 'node:util';

import { makeTempDir, waitFor } from '../e2e/webdriver.mjs';
import { closeWindow, visibleWindows } from '../e2e/x11.mjs';

export { makeTempDir };

const execFileAsync = promisify(execFile);

export const appName = 'Quorivane Character Dashboard';

// Runs a program to its end and answers its standard output; a failure carries its output.
export async function run(command, args, options = {}) {
  try {
    const { stdout } = await execFileAsync(command, args,
                                           { maxBuffer: 64 << 20, timeout: 300_000, ...options });
    return stdout;
  } catch (error) {
    throw new Error(`${command} ${args.join(' ')} failed (${error.code ?? error.signal}):\n` +
                    `${error.stdout ?? ''}${error.stderr ?? ''}`, { cause: error });
  }
}

// Starts `executable` with a fresh HOME (no settings, nothing of the caller's), waits for its
// main window, closes it as a window manager would and expects the process to end with 0. A
// start that fails (a missing bridge module ends it with 101) fails at once with its output.
// Answers the two strings of the window's WM_CLASS, by which the desktop finds its entry.
export async function expectWindowThatCloses(executable) {
  const home = makeTempDir('quorivane-package-home-');
  const env = { ...process.env, HOME: home };
  for (const key of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME']) delete env[key];
  const child = spawn(executable, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  try {
    const seen = await waitFor(async () => {
      if (child.exitCode !== null || child.signalCode !== null) return { ended: true };
      const window = (await visibleWindows(child.pid)).find((w) => w.name === appName);
      return window && { window };
    }, { timeout: 60_000, what: `the window "${appName}" of ${executable}` });
    assert.ok(!seen.ended, `${executable} ended (status ${child.exitCode}) before showing its ` +
                           `window:\n${output}`);
    const wmClass = await run('xprop', ['-id', seen.window.id, 'WM_CLASS']);
    await closeWindow(seen.window.id);
    const ending = await waitFor(
      () => (child.exitCode !== null || child.signalCode !== null) &&
            { code: child.exitCode, signal: child.signalCode },
      { timeout: 30_000, what: `${executable} to end after its window was closed` });
    assert.deepEqual(ending, { code: 0, signal: null }, `${executable} output:\n${output}`);
    return [...wmClass.matchAll(/"([^"]*)"/g)].map((found) => found[1]);
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
}
