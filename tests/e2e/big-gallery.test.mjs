// A project whose Shots hold 20,000 pictures, in the real window: opened from its card with a
// real click, scrolled with the mouse wheel, a key pressed between two bursts of the wheel
// answered before the wheel input has ended, and the tiles on screen once the scroll has
// stopped showing their pictures, read from the screen's pixels (the pictures are spring
// green, a colour nothing else in the page has; bench/screen_share.c counts it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { greenPng, projectLibrary, screenShare } from '../../bench/screen_pictures.mjs';
import { withApp, waitFor } from './webdriver.mjs';
import { clickAt, focus, moveMouse, pressKeys, waitForWindow, windowOrigin } from './x11.mjs';

const pictures = 20_000;

// Wheel steps down (button 5), `count` of them 50 ms apart, at the pointer.
const wheel = (count) => new Promise((done, fail) => {
  spawn('xdotool', ['click', '--repeat', String(count), '--delay', '50', '5'], { stdio: 'ignore' })
    .on('close', (code) => (code === 0 ? done() : fail(new Error(`xdotool ended with ${code}`))));
});

// Where the gallery's tiles cover the viewport, as a share of it: the area the pictures would
// fill once drawn. (Only the tiles' places are taken from the page; whether a picture shows is
// read from the screen.)
const tileCover = (session) => session.execute(`
  let area = 0;
  for (const tile of document.querySelectorAll('#project-shots-gallery .gallery-item')) {
    const box = tile.getBoundingClientRect();
    const w = Math.min(box.right, innerWidth) - Math.max(box.left, 0);
    const h = Math.min(box.bottom, innerHeight) - Math.max(box.top, 0);
    if (w > 0 && h > 0) area += w * h;
  }
  return area / (innerWidth * innerHeight);`);

test('a gallery of 20,000 pictures opens, scrolls, answers a key meanwhile and shows the pictures on screen',
  { timeout: 240_000 }, async (t) => {
    const dir = mkdtempSync(join(tmpdir(), 'quorivane-big-gallery-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const source = join(dir, 'picture.png');
    writeFileSync(source, greenPng(512));
    const library = join(dir, 'library');
    projectLibrary(library, pictures, source);
    const home = join(dir, 'home');
    const config = join(home, '.config', 'QuorivaneCharacterDashboard', 'config.json');
    mkdirSync(dirname(config), { recursive: true });
    writeFileSync(config, JSON.stringify({ rootFolder: library }));

    await withApp(t, async (app) => {
      const { session } = app;
      await session.setWindowRect({ x: 0, y: 0, width: 1200, height: 800 });
      const window = await waitForWindow(app.pid, 'main');
      await focus(window.id);
      const origin = await windowOrigin(window.id);
      await session.click('.tab[data-tab="projekte"]');
      const card = await waitFor(() => session.execute(`
        const card = document.querySelector('#cards-container .card[data-name]');
        if (!card) return null;
        const box = card.getBoundingClientRect();
        return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`),
      { what: "the project's card" });
      // The page notes when the search field gets the focus (Ctrl+F's visible effect).
      await session.execute(`
        window.__focusedAt = null;
        document.getElementById('search-field').addEventListener('focus', () => {
          window.__focusedAt = performance.timeOrigin + performance.now();
        }, { once: true });`);
      // The click opens the gallery; the wheel and the key follow at once, while it opens.
      // Ctrl+F comes between two bursts of the wheel, so that no wheel step carries Ctrl.
      await clickAt({ x: origin.x + card.x, y: origin.y + card.y });
      await moveMouse({ x: origin.x + 600, y: origin.y + 500 });
      await wheel(20);
      await pressKeys('ctrl+f');
      // The search field is at the top of the page: its focus may bring the page back there.
      await wheel(60);
      const wheelEnded = Date.now();
      const focusedAt = await waitFor(() => session.execute('return window.__focusedAt;'),
                                      { timeout: 60_000, what: 'the search field to get the focus' });
      assert.equal(await session.execute('return document.activeElement.id;'), 'search-field');
      t.diagnostic(`Ctrl+F answered ${Math.round(wheelEnded - focusedAt)} ms before the wheel input ended`);
      assert.ok(focusedAt < wheelEnded,
                `Ctrl+F was answered ${Math.round(focusedAt - wheelEnded)} ms after the wheel input had ended`);
      await waitFor(() => session.execute(
        "return document.querySelectorAll('#project-shots-gallery .gallery-item').length > 0;"),
      { timeout: 60_000, what: 'the gallery' });

      // The scroll has stopped once the page is at the same place for a few frames in a row.
      let last = -1;
      const top = await waitFor(async () => {
        const now = await session.executeAsync(`const done = arguments[0];
          requestAnimationFrame(() => requestAnimationFrame(() => done(document.scrollingElement.scrollTop)));`);
        const still = now === last;
        last = now;
        return still && now;
      }, { timeout: 60_000, interval: 300, what: 'the scroll to stop' });
      assert.ok(top > 1000, `the wheel scrolled the page by only ${top} px`);

      // Away from the tiles: a tile under the pointer grows a little.
      await moveMouse({ x: origin.x + 1199, y: origin.y + 799 });
      const cover = await tileCover(session);
      assert.ok(cover > 0.5, `tiles cover ${(100 * cover).toFixed(0)} % of the window`);
      const rect = { x: origin.x, y: origin.y, width: 1200, height: 800 };
      // Every tile on screen shows its picture: the screen's green fills (nearly) the tiles'
      // area; without their pictures it would show none.
      await waitFor(() => screenShare(rect) >= 0.9 * cover,
                    { timeout: 60_000, interval: 250, what: 'the tiles on screen to show their pictures' });
    }, { home });
  });
