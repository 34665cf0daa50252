// The Debian package: built by cpack into $QUORIVANE_DEB_DIR (where the system install test
// picks it up), with its dependencies computed from the libraries it links and the install
// tree under /usr.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { run } from './helpers.mjs';

const buildDir = process.env.QUORIVANE_BUILD_DIR;
const debDir = process.env.QUORIVANE_DEB_DIR;
const version = process.env.QUORIVANE_VERSION;
const id = 'app.quorivane.CharacterDashboard';

test('cpack builds the package with computed dependencies and the whole install tree', async () => {
  rmSync(debDir, { recursive: true, force: true });
  mkdirSync(debDir, { recursive: true });
  await run('cpack', ['--config', join(buildDir, 'CPackConfig.cmake'), '-B', debDir]);

  const arch = (await run('dpkg', ['--print-architecture'])).trim();
  const name = `quorivane-dashboard_${version}_${arch}.deb`;
  assert.deepEqual(readdirSync(debDir).filter((file) => file.endsWith('.deb')), [name]);
  const deb = join(debDir, name);

  const field = async (key) => (await run('dpkg-deb', ['--field', deb, key])).trim();
  assert.equal(await field('Package'), 'quorivane-dashboard');
  assert.equal(await field('Version'), version);
  assert.match(await field('Maintainer'), /^.+ <[^@\s]+@[^@\s]+>$/);
  // A summary, then a long description whose lines are indented by one space (" ." between
  // paragraphs) and do not repeat it.
  const [summary, ...long] = (await field('Description')).split('\n');
  assert.match(summary, /^\S/);
  assert.ok(long.length > 2 && long.every((line) => /^ (\S|\.$)/.test(line)) &&
            !long.some((line) => line.trim() === summary), long.join('\n'));
  const depends = (await field('Depends')).split(',').map((d) => d.trim().split(/[\s(]/)[0]);
  for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libglib2.0-0', 'libc6',
                         'libstdc++6']) {
    assert.ok(depends.includes(library), `Depends names ${library}: ${depends.join(', ')}`);
  }
  // Recommended, not required: the opener for hand-offs, and a font for Japanese, Chinese and
  // Korean prompts (without one they show as boxes).
  const recommends = (await field('Recommends')).split(',').map((d) => d.trim().split(/[\s(]/)[0]);
  for (const pkg of ['xdg-utils', 'fonts-noto-cjk']) {
    assert.ok(recommends.includes(pkg), `Recommends names ${pkg}: ${recommends.join(', ')}`);
  }

  const files = (await run('dpkg-deb', ['--contents', deb]))
    .split('\n').filter(Boolean).map((line) => line.split(/\s+/).slice(5).join(' '))
    .filter((path) => !path.endsWith('/'));
  for (const path of [
    './usr/bin/quorivane-dashboard',
    './usr/lib/quorivane-dashboard/web-extension/libquorivane-page-bridge.so',
    `./usr/share/applications/${id}.desktop`,
    `./usr/share/metainfo/${id}.metainfo.xml`,
    `./usr/share/icons/hicolor/128x128/apps/${id}.png`,
    `./usr/share/icons/hicolor/scalable/apps/${id}.svg`,
  ]) {
    assert.ok(files.includes(path), `the package holds ${path}`);
  }
  assert.deepEqual(files.filter((path) => !path.startsWith('./usr/')), [], 'nothing outside /usr');
});
