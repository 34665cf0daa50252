// Hand-offs that fail after the command answered: the opener the window starts ends with an
// error status (no application for the folder or file, as on a desktop without a file manager
// or text editor), and the user hears of it in the real window.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { makeTempDir, waitFor, withApp } from './webdriver.mjs';

const limits = { timeout: 240_000 };

// The one fake: an xdg-open that writes down what it was given, one line per call, then ends
// with the status written in `status` (0 when there is none), as a real opener does once it
// has found, or not found, an application.
function failingOpener(dir) {
  const bin = join(dir, 'bin');
  const record = join(dir, 'opened.txt');
  const status = join(dir, 'status');
  mkdirSync(bin);
  // The status is read before the call is written down: the test sets the next call's status
  // as soon as it sees this one, and must not change the status of a call still running.
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh
code=0
[ -e '${status}' ] && code="$(cat '${status}')"
printf '%s\\n' "$*" >>'${record}'
exit "$code"
`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  return {
    bin,
    // Written beside and renamed, so an opener never reads a half-written status.
    endWith: (code) => {
      writeFileSync(`${status}.new`, String(code));
      renameSync(`${status}.new`, status);
    },
    // Waits for the next call and answers its argument.
    opened: async () => {
      const line = await waitFor(() => existsSync(record) && readFileSync(record, 'utf8'),
                                 { what: 'the opener to be started' });
      rmSync(record);
      return line.trimEnd();
    },
  };
}

// Everything the page has said: messages it showed as the engine's alerts (kept by the
// stand-in below) and the text of whatever shows in the window (the app's own dialog).
const said = (session) => session.execute(
  'return [...(window.messages ?? []), document.body.innerText].join("\\n");');
const keepAlerts = (session) => session.execute(
  'window.messages = []; window.alert = (text) => { window.messages.push(String(text)); };');

test('an opener that ends with an error is told in the window, in the language shown; one that ends well is not', limits, async (t) => {
  const dir = makeTempDir('quorivane-hand-offs-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  for (const category of ['Characters', 'Locations', 'Projects']) mkdirSync(join(root, category), { recursive: true });
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  const opener = failingOpener(dir);

  await withApp(t, async ({ session }) => {
    const cases = [
      { language: 'en', ok: 'characters', failing: 'locations',
        absent: 'No application could open Characters', shown: 'No application could open Locations' },
      { language: 'de', ok: 'locations', failing: 'projects',
        absent: 'Keine Anwendung konnte Locations oeffnen', shown: 'Keine Anwendung konnte Projects oeffnen' },
    ];
    for (const c of cases) {
      await session.execute('localStorage.setItem("quorivane-language", arguments[0]);', [c.language]);
      await session.reload();
      await keepAlerts(session);

      // The folder opens: nothing to say.
      opener.endWith(0);
      await session.click(`.tab-folder-btn[data-folder="${c.ok}"]`);
      assert.equal(await opener.opened(), join(root, c.ok === 'characters' ? 'Characters' : 'Locations'));

      // No application for the folder: the opener ends with an error long after the command
      // answered, and the page says so, naming the folder.
      opener.endWith(3);
      await session.click(`.tab-folder-btn[data-folder="${c.failing}"]`);
      const failed = c.failing === 'locations' ? 'Locations' : 'Projects';
      assert.equal(await opener.opened(), join(root, failed));
      const text = await waitFor(async () => {
        const now = await said(session);
        return now.includes(c.shown) && now;
      }, { what: `"${c.shown}"` });
      // The opener that ended well said nothing, before or after.
      assert.equal(text.includes(c.absent), false, text);
    }
  }, { home, env: { PATH: `${opener.bin}:${process.env.PATH}` } });
});
