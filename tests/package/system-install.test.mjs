// Installs the package built by deb.test.mjs into this system with apt-get, starts the app
// from /usr/bin and removes the package again. It changes the machine, so it runs only as
// root or with passwordless sudo, and leaves alone a system that already has the app.
// Exits 77 (skipped) otherwise.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { expectWindowThatCloses, run } from './helpers.mjs';

const debDir = process.env.QUORIVANE_DEB_DIR;
const program = '/usr/bin/quorivane-dashboard';
const moduleFolder = '/usr/lib/quorivane-dashboard';

function skip(reason) {
  console.log(`# SKIP ${reason}`);
  process.exit(77);
}

const asRoot = process.getuid() === 0 ? [] : ['sudo', '-n'];
if (asRoot.length > 0 && spawnSync('sudo', ['-n', 'true']).status !== 0) {
  skip('installing a package needs root or passwordless sudo');
}
const installed = spawnSync('dpkg-query', ['-W', '-f=${Status}', 'quorivane-dashboard'],
                            { encoding: 'utf8' });
if (installed.stdout?.includes('installed') || existsSync(program) || existsSync(moduleFolder)) {
  skip(`the app is already installed here (${program}); not replacing it`);
}

// Through env, as sudo drops the caller's environment. Waits for a lock held by another apt
// or dpkg run instead of failing on it.
function apt(...args) {
  const [command, ...rest] = [...asRoot, 'env', 'DEBIAN_FRONTEND=noninteractive', 'apt-get',
                              '-o', 'DPkg::Lock::Timeout=300', '-y', '-q', ...args];
  return run(command, rest);
}

test('apt-get installs the package, the app starts from /usr/bin, and it removes cleanly',
     async (t) => {
  const debs = readdirSync(debDir).filter((file) => file.endsWith('.deb'));
  assert.equal(debs.length, 1, `one package in ${debDir}`);
  let removed = false;
  t.after(async () => {
    if (!removed) await apt('remove', 'quorivane-dashboard').catch(() => {});
  });

  await apt('install', '--no-install-recommends', join(debDir, debs[0]));
  assert.ok(existsSync(program));
  const entry = readFileSync('/usr/share/applications/app.quorivane.CharacterDashboard.desktop', 'utf8');
  const startupWMClass = /^StartupWMClass=(.+)$/m.exec(entry)?.[1];
  assert.deepEqual(await expectWindowThatCloses(program), [startupWMClass, startupWMClass]);

  await apt('remove', 'quorivane-dashboard');
  removed = true;
  assert.ok(!existsSync(program), `${program} is gone`);
  assert.ok(!existsSync(moduleFolder), `${moduleFolder} is gone`);
});
