// `cmake --install` into a DESTDIR: the files a desktop needs, consistent with each other,
// and an executable that finds its bridge module from the installed tree and shows its window.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { expectWindowThatCloses, makeTempDir, run } from './helpers.mjs';

const buildDir = process.env.QUORIVANE_BUILD_DIR;
const id = 'app.quorivane.CharacterDashboard';

test('the install tree is complete and its executable starts from it', async (t) => {
  const destdir = makeTempDir('quorivane-destdir-');
  t.after(() => rmSync(destdir, { recursive: true, force: true }));
  await run('cmake', ['--install', buildDir, '--prefix', '/usr'],
            { env: { ...process.env, DESTDIR: destdir } });

  assert.deepEqual(readdirSync(destdir), ['usr'], 'everything lands under the prefix');
  const usr = join(destdir, 'usr');
  for (const path of [
    'bin/quorivane-dashboard',
    'lib/quorivane-dashboard/web-extension/libquorivane-page-bridge.so',
    `share/applications/${id}.desktop`,
    `share/metainfo/${id}.metainfo.xml`,
    `share/icons/hicolor/128x128/apps/${id}.png`,
    `share/icons/hicolor/scalable/apps/${id}.svg`,
  ]) {
    assert.ok(existsSync(join(usr, path)), `${path} is installed`);
  }

  // An icon theme ignores a bitmap whose size differs from its folder's.
  const hicolor = join(usr, 'share/icons/hicolor');
  for (const folder of readdirSync(hicolor).filter((name) => /^\d+x\d+$/.test(name))) {
    const icon = join(hicolor, folder, 'apps', `${id}.png`);
    const size = await run('identify', ['-format', '%wx%h', icon]);
    assert.equal(size, folder, `the icon in ${folder}`);
  }

  // The desktop entry starts the installed executable and names the installed icon.
  const entry = readFileSync(join(usr, `share/applications/${id}.desktop`), 'utf8');
  const exec = /^Exec=(\S+)/m.exec(entry)?.[1];
  assert.ok(exec && existsSync(join(usr, 'bin', exec)), `Exec=${exec} is an installed program`);
  assert.match(entry, new RegExp(`^Icon=${id.replaceAll('.', '\\.')}$`, 'm'));

  // The AppStream record checked together with its desktop entry and icons, as software
  // centres read them.
  await run('appstreamcli', ['validate-tree', '--no-net', usr]);

  // The desktop finds the running window's entry, and with it the name and icon the task
  // switcher shows, by the window's class.
  const startupWMClass = /^StartupWMClass=(.+)$/m.exec(entry)?.[1];
  assert.equal(startupWMClass, id);
  assert.deepEqual(await expectWindowThatCloses(join(usr, 'bin/quorivane-dashboard')),
                   [startupWMClass, startupWMClass]);
});
