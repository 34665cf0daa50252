// The training-set export in the real window on a real library: the dialog opened with a real
// click and typed into with real keys right after, the target chosen in the GTK folder picker,
// the folder made checked on disk (hard links, caption bytes), Open folder handed to the opener,
// and a refusal of the host shown under "Error exporting".
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { withTexts } from './png-texts.mjs';
import {
  catchMessages, fakeOpener, makeTempDir, metaText, takeMessages, waitFor, waitForHeroPicture, waitOpen, withApp,
} from './webdriver.mjs';
import { clickAt, focus, pressKeys, screenPoint, typeText, visibleWindows, waitForWindow } from './x11.mjs';

const limits = { timeout: 240_000 };

// A grey PNG picture of width × height pixels carrying `texts` ([keyword, text]) as tEXt chunks.
function png(width, height, texts = []) {
  const drawn = execFileSync('convert', ['-size', `${width}x${height}`, 'xc:gray', '-strip', 'png:-']);
  return withTexts(drawn, texts);
}

const shortPrompt = 'rote Jacke, grüne Augen';
// Generators write tEXt in Latin-1; the caption is UTF-8.
const picturePrompt = 'Café am Meer, goldenes Licht';

// HOME with a library whose character "Mira Stern" has a picture "front.png" in Foundation and
// in Angles (a stem clash) and "side.png" in Angles carrying a generator's prompt; and an empty
// folder beside it to export into, on the same file system.
function setUp(t) {
  const dir = makeTempDir('quorivane-training-set-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = join(dir, 'home');
  const root = join(home, 'Bibliothek');
  const mira = join(root, 'Characters', 'Mira Stern');
  for (const folder of ['Foundation', 'Angles', 'Shots']) mkdirSync(join(mira, folder), { recursive: true });
  for (const category of ['Locations', 'Projects']) mkdirSync(join(root, category), { recursive: true });
  writeFileSync(join(mira, '_meta.json'), metaText('Mira Stern', shortPrompt, [], []));
  writeFileSync(join(mira, 'Foundation', 'front.png'), png(40, 30));
  writeFileSync(join(mira, 'Angles', 'front.png'), png(30, 40));
  writeFileSync(join(mira, 'Angles', 'side.png'),
                png(32, 32, [['parameters', `${picturePrompt}\nNegative prompt: blurry\n` +
                  'Steps: 20, Sampler: Euler a, CFG scale: 7, Seed: 7, Size: 32x32, Model: base_v1']]));
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  const target = join(dir, 'Trainingsdaten ä');
  mkdirSync(target);
  return { dir, home, mira, target };
}

test('a character\'s pictures are exported with captions into the folder chosen in the GTK picker', limits, async (t) => {
  const { dir, home, mira, target } = setUp(t);
  // The only fake: an opener that writes down what it was given.
  const { bin, opened } = fakeOpener(dir);
  await withApp(t, async (app) => {
    const { session } = app;
    await catchMessages(session);
    const messages = () => takeMessages(session);
    const { id: windowId } = await waitForWindow(app.pid, 'main');
    // There is no window manager to give the window the keyboard.
    await focus(windowId);
    const click = async (selector) => clickAt(await screenPoint(session, windowId, selector));
    const value = (id) => session.execute('return document.getElementById(arguments[0]).value;', [id]);
    const text = (id) => session.execute('return document.getElementById(arguments[0]).textContent;', [id]);
    const isOpen = () => session.execute(
      'return document.getElementById("training-set-modal").classList.contains("active");');

    await click('#cards-container .card[data-name="Mira Stern"]');
    await waitForHeroPicture(session);
    // The keys typed right after the click go to the end of the proposed trigger word.
    await click('#export-training-set-btn');
    await typeText('_v2');
    await waitFor(async () => (await value('training-trigger')) === 'mira_stern_v2',
                  { what: 'the typed trigger word' });
    await pressKeys('Tab', 'ctrl+a');
    await typeText('5');
    await waitFor(async () => (await value('training-repeats')) === '5', { what: 'the repeat count' });
    await waitOpen(session, 'training-set-modal');
    await click('.training-captions input[value="picture"]');

    // The target through the GTK folder picker: the folder typed into the location entry;
    // Return again if the completion list took the first.
    await click('#training-choose-btn');
    const picker = await waitForWindow(app.pid, 'GtkFileChooserDialog');
    await focus(picker.id);
    await pressKeys('ctrl+l', 'ctrl+a');
    await typeText(target);
    await pressKeys('Return');
    await waitFor(async () => {
      if ((await value('training-folder')) === target) return true;
      if ((await visibleWindows(app.pid)).some((w) => w.id === picker.id)) {
        await focus(picker.id);
        await pressKeys('Return');
      }
      return false;
    }, { timeout: 20_000, interval: 1_000, what: 'the folder chosen in the picker' });
    const made = join(target, '5_mira_stern_v2');
    assert.equal(await text('training-destination'), made);

    await click('#training-export-btn');
    await waitFor(async () => (await text('training-done-text')) === 'Exported 3 pictures',
                  { what: 'the export to be done' });
    assert.equal(await text('training-destination'), made);

    // Foundation first, then Angles, each in the scan's order; the second "front" takes " (2)".
    const pictures = [['front', join(mira, 'Foundation', 'front.png'), shortPrompt],
      ['front (2)', join(mira, 'Angles', 'front.png'), shortPrompt],
      ['side', join(mira, 'Angles', 'side.png'), picturePrompt]];
    assert.deepEqual(readdirSync(made).sort(), pictures.flatMap(([stem]) => [`${stem}.png`, `${stem}.txt`]).sort());
    for (const [stem, source, caption] of pictures) {
      assert.equal(statSync(join(made, `${stem}.png`)).ino, statSync(source).ino, `${stem}.png is a hard link`);
      assert.deepEqual(readFileSync(join(made, `${stem}.txt`)), Buffer.from(`mira_stern_v2, ${caption}`, 'utf8'), stem);
    }
    assert.deepEqual(readdirSync(target), ['5_mira_stern_v2']);

    await click('#training-open-folder-btn');
    assert.deepEqual(await opened(), [made]);
    assert.deepEqual(await messages(), []);

    // The same export again: the host refuses it and nothing in the folder made is touched.
    await click('#training-cancel-btn');
    await waitFor(async () => !(await isOpen()), { what: 'the dialog to close' });
    const before = readdirSync(made).map((name) => [name, statSync(join(made, name)).mtimeMs]);
    await click('#export-training-set-btn');
    await waitOpen(session, 'training-set-modal');
    assert.equal(await value('training-folder'), target);
    await typeText('_v2');
    await pressKeys('Tab', 'ctrl+a');
    await typeText('5');
    await waitFor(async () => (await text('training-destination')) === made, { what: 'the same destination' });
    await click('#training-export-btn');
    assert.deepEqual(await waitFor(async () => {
      const said = await messages();
      return said.length > 0 && said;
    }, { what: 'the refusal' }), ['Error exporting: The export folder already exists and is not empty']);
    assert.equal(await isOpen(), true);
    assert.deepEqual(readdirSync(made).map((name) => [name, statSync(join(made, name)).mtimeMs]), before);
    assert.deepEqual(readdirSync(target), ['5_mira_stern_v2']);
  }, { home, env: { PATH: `${bin}:${process.env.PATH}` } });
});
