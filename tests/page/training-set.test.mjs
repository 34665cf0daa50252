// The training-set export dialog of a character's or location's page, with a stand-in bridge:
// what it proposes, the arguments it sends, the folder picker, the progress the host reports,
// the done state with its folder, the host's refusals, both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, fail, later, byArg, settle, visible, callsOf, browserForFile } from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/lib';
const item = (name, shortPrompt) => ({ name, shortPrompt, heroImage: null, angles: [], shots: [] });
const library = {
  personen: [item('Mira Stern', 'rote Jacke'), item('ÄRGER  im Bau', '')],
  orte: [item('Alter Hafen', 'Nebel')],
  projekte: [{ name: 'Pilot', personen: ['Mira Stern'], orte: [], shots: [], videos: [] }],
};
const made = { pictures: 12, folder: '/home/u/sets/10_mira_stern' };
const refusal = 'The export folder already exists and is not empty';

async function open(t, answers = {}, options = {}) {
  const opened = await browser.open({
    bridge: { get_root_folder: ok(root), scan_structure: ok(library), ...answers },
    ...options,
  });
  t.after(() => opened.close());
  return opened;
}

// Opens the dialog from the page of `name` in `tab`.
async function openDialog(page, tab, name) {
  await page.click(`[data-tab="${tab}"]`);
  await page.click(`#cards-container [data-name="${name}"]`);
  await page.click('#export-training-set-btn');
  await page.locator('#training-set-modal.active').waitFor();
}

// What the dialog shows and offers.
const dialog = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const shown = (id) => $(id).getClientRects().length > 0;
  return {
    trigger: $('training-trigger').value,
    repeats: $('training-repeats').value,
    caption: document.querySelector('input[name="training-caption"]:checked')?.value,
    folder: $('training-folder').value,
    destination: $('training-destination').textContent,
    exportEnabled: shown('training-export-btn') && !$('training-export-btn').disabled,
    focused: document.activeElement.id,
  };
});

const exportCalls = async (opened) => (await opened.calls()).filter((call) => call.command === 'export_training_set');

test('the dialog proposes the trigger from the name, 10 repeats and the short prompt; Export waits for a folder', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  // [tab, item, trigger proposed]
  const items = [
    ['personen', 'Mira Stern', 'mira_stern'],
    ['personen', 'ÄRGER  im Bau', 'ärger_im_bau'],
    ['orte', 'Alter Hafen', 'alter_hafen'],
  ];
  for (const [tab, name, trigger] of items) {
    await openDialog(page, tab, name);
    assert.deepEqual(await dialog(page), {
      trigger, repeats: '10', caption: 'shortPrompt', folder: '', destination: '-', exportEnabled: false,
      focused: 'training-trigger',
    }, name);
    await page.keyboard.press('Escape');
    assert.equal(await visible(page, '#training-set-modal.active'), false, name);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'export-training-set-btn', name);
  }

  // Typed right after the click, the keys go to the trigger word's end.
  await page.click('#export-training-set-btn');
  await page.keyboard.type('_v2');
  await page.fill('#training-folder', '  /home/u/sets/ ');
  assert.deepEqual(await dialog(page), {
    trigger: 'alter_hafen_v2', repeats: '10', caption: 'shortPrompt', folder: '  /home/u/sets/ ',
    destination: '/home/u/sets/10_alter_hafen_v2', exportEnabled: true, focused: 'training-folder',
  });
  // Nothing to make without a trigger word (spaces are none), a folder or a count.
  for (const [field, value] of [['#training-trigger', '   '], ['#training-folder', ''], ['#training-repeats', '']]) {
    const before = await page.inputValue(field);
    await page.fill(field, value);
    assert.deepEqual([(await dialog(page)).exportEnabled, (await dialog(page)).destination], [false, '-'], field);
    await page.fill(field, before);
  }
  assert.equal((await dialog(page)).exportEnabled, true);

  // Tab and Shift+Tab go round the dialog's controls (the radio group is one stop), from the
  // trigger word, the second.
  const ringOrder = ['close', 'training-trigger', 'training-repeats', 'training-caption', 'training-folder',
    'training-choose-btn', 'training-cancel-btn', 'training-export-btn'];
  const at = () => page.evaluate(() => {
    const focused = document.activeElement;
    if (focused.name === 'training-caption') return 'training-caption';
    return focused.id || (focused.classList.contains('modal-close') ? 'close' : focused.tagName);
  });
  await page.focus('#training-trigger');
  for (let press = 1; press <= ringOrder.length + 1; press += 1) {
    await page.keyboard.press('Tab');
    assert.equal(await at(), ringOrder[(press + 1) % ringOrder.length], `Tab × ${press}`);
  }
  await page.focus('#training-trigger');
  for (let press = 1; press <= ringOrder.length + 1; press += 1) {
    await page.keyboard.press('Shift+Tab');
    const index = (((1 - press) % ringOrder.length) + ringOrder.length) % ringOrder.length;
    assert.equal(await at(), ringOrder[index], `Shift+Tab × ${press}`);
  }
  // A click on the dimmed overlay closes it.
  await page.mouse.click(5, 5);
  assert.equal(await visible(page, '#training-set-modal.active'), false);

  // A project's page has no such button.
  await page.click('[data-tab="projekte"]');
  await page.click('#cards-container [data-name="Pilot"]');
  assert.equal(await visible(page, '#export-training-set-btn'), false);
  assert.deepEqual(await exportCalls(opened), []);
  assert.deepEqual(opened.errors, []);

  // The sample library has nothing on disk to export.
  const sample = await browser.open({});
  t.after(() => sample.close());
  await sample.page.click('#cards-container [data-name="Vicki"]');
  await sample.page.click('#export-training-set-btn');
  assert.deepEqual(sample.alerts, ['This is sample data: nothing is opened or written on disk.']);
  assert.equal(await visible(sample.page, '#training-set-modal.active'), false);
});

test('Export sends the item, the trimmed fields and the count as typed', async (t) => {
  const opened = await open(t, { export_training_set: ok(made) });
  const { page } = opened;
  // [tab, item, fields to fill, caption, the exact arguments sent]
  const cases = [
    ['personen', 'Mira Stern', { '#training-folder': '/home/u/sets' }, null,
      '{"category":"personen","name":"Mira Stern","targetFolder":"/home/u/sets","trigger":"mira_stern",' +
      '"repeats":10,"captionSource":"shortPrompt"}'],
    ['orte', 'Alter Hafen', { '#training-trigger': ' hafen ', '#training-repeats': '3', '#training-folder': ' /mnt/ö x ' },
      'picture',
      '{"category":"orte","name":"Alter Hafen","targetFolder":"/mnt/ö x","trigger":"hafen",' +
      '"repeats":3,"captionSource":"picture"}'],
    // The largest count the host takes, and the root of the file system as the target.
    ['personen', 'ÄRGER  im Bau', { '#training-repeats': '1000', '#training-folder': '/' }, null,
      '{"category":"personen","name":"ÄRGER  im Bau","targetFolder":"/","trigger":"ärger_im_bau",' +
      '"repeats":1000,"captionSource":"shortPrompt"}'],
  ];
  for (const [index, [tab, name, fields, caption, sent]] of cases.entries()) {
    await openDialog(page, tab, name);
    for (const [field, value] of Object.entries(fields)) await page.fill(field, value);
    if (caption) await page.check(`input[name="training-caption"][value="${caption}"]`);
    await page.click('#training-export-btn');
    await page.locator('#training-done:not(.hidden)').waitFor();
    assert.equal(JSON.stringify((await exportCalls(opened))[index].args), sent, name);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(opened.alerts, []);
});

test('Choose… fills the folder from the picker; a cancelled picker leaves it as it was', async (t) => {
  const opened = await open(t, { pick_folder: ok('/media/usb/Sets ä') });
  const { page } = opened;
  await openDialog(page, 'personen', 'Mira Stern');
  // The picker opens in the folder the field names (the host falls back to home for none).
  const before = (await dialog(page)).folder;
  await page.click('#training-choose-btn');
  await page.waitForFunction(() => document.getElementById('training-folder').value !== '');
  assert.deepEqual((await callsOf(opened, 'pick_folder'))[0].args,
    { title: 'Choose the export folder', folder: before });
  assert.equal((await dialog(page)).destination, '/media/usb/Sets ä/10_mira_stern');

  await opened.answer('pick_folder', ok(null));
  await page.click('#training-choose-btn');
  assert.deepEqual((await callsOf(opened, 'pick_folder', 2))[1].args,
    { title: 'Choose the export folder', folder: '/media/usb/Sets ä' });
  await settle(page);
  const { folder, destination, exportEnabled } = await dialog(page);
  assert.deepEqual({ folder, destination, exportEnabled },
    { folder: '/media/usb/Sets ä', destination: '/media/usb/Sets ä/10_mira_stern', exportEnabled: true });

  await opened.answer('pick_folder', fail('The folder picker is already open'));
  await page.click('#training-choose-btn');
  await settle(page);
  assert.deepEqual(opened.alerts, ['Error selecting folder: The folder picker is already open']);
  assert.equal((await dialog(page)).folder, '/media/usb/Sets ä');
});

// The progress bar's text and how far its fill reaches, and which controls can be used.
const progress = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const usable = [...document.querySelectorAll('#training-set-modal button, #training-set-modal input')]
    .filter((control) => !control.disabled && control.getClientRects().length > 0);
  return {
    shown: $('training-progress').getClientRects().length > 0,
    text: $('training-progress-text').textContent,
    width: $('training-progress-fill').style.width,
    usable: usable.length,
  };
});

test('while the export runs the bar follows the host\'s reports and the dialog cannot be changed or closed', async (t) => {
  // The answer comes only when the test is over: the export runs throughout.
  const opened = await open(t, { export_training_set: later(600_000, ok(made)) });
  const { page } = opened;
  await opened.send('export-progress', { done: 1, total: 4 });
  await openDialog(page, 'personen', 'Mira Stern');
  await page.fill('#training-folder', '/home/u/sets');
  await page.click('#training-export-btn');
  await callsOf(opened, 'export_training_set');
  // A report from before this export is not shown.
  assert.deepEqual(await progress(page), { shown: true, text: 'Exporting...', width: '0%', usable: 0 });
  // [event, text, width]: reports that are not one change nothing.
  const reports = [
    [{ done: 3, total: 12 }, 'Exporting: 3 of 12', '25%'],
    [{ done: 'x', total: 12 }, 'Exporting: 3 of 12', '25%'],
    [{ done: 1, total: 0 }, 'Exporting: 3 of 12', '25%'],
    [{ done: 1234, total: 2000 }, 'Exporting: 1,234 of 2,000', '61.7%'],
    [{ done: 2000, total: 2000 }, 'Exporting: 2,000 of 2,000', '100%'],
  ];
  for (const [report, text, width] of reports) {
    await opened.send('export-progress', report);
    assert.deepEqual(await progress(page), { shown: true, text, width, usable: 0 }, JSON.stringify(report));
  }
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 5);
  assert.equal(await visible(page, '#training-set-modal.active'), true);
  assert.equal((await exportCalls(opened)).length, 1);
  assert.deepEqual(opened.errors, []);
});

test('done: the count, the folder made, Open folder; the next export proposes that target', async (t) => {
  const opened = await open(t, {
    export_training_set: byArg('trigger', {
      mira_stern: ok(made), alter_hafen: ok({ pictures: 1, folder: '/home/u/sets/10_alter_hafen' }),
    }),
    open_folder: ok(null),
  });
  const { page } = opened;
  await openDialog(page, 'personen', 'Mira Stern');
  await page.fill('#training-folder', '/home/u/sets');
  await page.click('#training-export-btn');
  await page.locator('#training-done:not(.hidden)').waitFor();
  assert.deepEqual(await page.evaluate(() => ({
    text: document.getElementById('training-done-text').textContent,
    focused: document.activeElement.id,
    cancel: document.getElementById('training-cancel-btn').textContent,
    progress: document.getElementById('training-progress').getClientRects().length > 0,
  })), { text: 'Exported 12 pictures', focused: 'training-open-folder-btn', cancel: 'Close', progress: false });
  const { destination, exportEnabled } = await dialog(page);
  assert.deepEqual({ destination, exportEnabled }, { destination: made.folder, exportEnabled: false });
  await page.click('#training-open-folder-btn');
  assert.deepEqual((await callsOf(opened, 'open_folder'))[0].args, { path: made.folder });
  assert.equal(await visible(page, '#training-set-modal.active'), true);
  await page.click('#training-cancel-btn');
  assert.equal(await visible(page, '#training-set-modal.active'), false);

  // One picture; the target of the last export comes back, even after a reload.
  await opened.reload();
  await openDialog(page, 'orte', 'Alter Hafen');
  assert.deepEqual(await dialog(page), {
    trigger: 'alter_hafen', repeats: '10', caption: 'shortPrompt', folder: '/home/u/sets',
    destination: '/home/u/sets/10_alter_hafen', exportEnabled: true, focused: 'training-trigger',
  });
  assert.equal(await page.textContent('#training-cancel-btn'), 'Cancel');
  await page.click('#training-export-btn');
  await page.locator('#training-done:not(.hidden)').waitFor();
  assert.equal(await page.textContent('#training-done-text'), 'Exported 1 picture');
  assert.deepEqual(opened.alerts, []);
});

test('a refusal of the host is shown under "Error exporting" in either language; the dialog stays as it was', async (t) => {
  // [language, the message, texts of the dialog]
  const languages = [
    ['en', `Error exporting: ${refusal}`, {
      button: 'Export training set', title: 'Export training set', captions: ['Short prompt', "Each picture's prompt"],
      choose: 'Choose…', start: 'Export', pickerTitle: 'Choose the export folder', running: 'Exporting: 5 of 20',
      done: 'Exported 2,500 pictures', openFolder: 'Open folder',
    }],
    // The host's own refusal is one the page knows: it is shown in German too.
    ['de', 'Fehler beim Exportieren: Der Exportordner existiert bereits und ist nicht leer', {
      button: 'Trainingsdaten exportieren', title: 'Trainingsdaten exportieren',
      captions: ['Short Prompt', 'Prompt des jeweiligen Bildes'], choose: 'Auswaehlen…', start: 'Exportieren',
      pickerTitle: 'Exportordner auswaehlen', running: 'Export laeuft: 5 von 20', done: '2.500 Bilder exportiert',
      openFolder: 'Ordner oeffnen',
    }],
  ];
  for (const [language, message, texts] of languages) {
    await t.test(language, async (t2) => {
      // By the trigger word: refused, still running when the test ends, made.
      const opened = await open(t2, {
        export_training_set: byArg('trigger', {
          mira_stern: fail(refusal), slow: later(600_000, ok(made)), x: ok({ pictures: 2500, folder: '/home/u/sets/10_x' }),
        }),
        pick_folder: ok('/home/u/sets'),
      }, { language });
      const { page } = opened;
      await openDialog(page, 'personen', 'Mira Stern');
      await page.click('#training-choose-btn');
      await page.waitForFunction(() => document.getElementById('training-folder').value !== '');
      await page.check('input[name="training-caption"][value="picture"]');
      await page.click('#training-export-btn');
      await callsOf(opened, 'export_training_set');
      await settle(page);
      assert.deepEqual(opened.alerts, [message]);
      assert.deepEqual(await dialog(page), {
        trigger: 'mira_stern', repeats: '10', caption: 'picture', folder: '/home/u/sets',
        destination: '/home/u/sets/10_mira_stern', exportEnabled: true, focused: 'training-trigger',
      });
      assert.equal((await progress(page)).shown, false);
      const pickerTitle = (await callsOf(opened, 'pick_folder'))[0].args.title;
      const shown = await page.evaluate(() => ({
        button: document.getElementById('export-training-set-btn').textContent,
        title: document.getElementById('training-set-modal-title').textContent,
        captions: [...document.querySelectorAll('.training-captions label')].map((label) => label.textContent.trim()),
        choose: document.getElementById('training-choose-btn').textContent,
        start: document.getElementById('training-export-btn').textContent,
      }));

      await page.fill('#training-trigger', 'slow');
      await page.click('#training-export-btn');
      await opened.send('export-progress', { done: 5, total: 20 });
      const running = (await progress(page)).text;

      await opened.reload();
      await openDialog(page, 'personen', 'Mira Stern');
      await page.fill('#training-trigger', 'x');
      await page.fill('#training-folder', '/home/u/sets');
      await page.click('#training-export-btn');
      await page.locator('#training-done:not(.hidden)').waitFor();
      assert.deepEqual({
        ...shown, pickerTitle, running,
        done: await page.textContent('#training-done-text'),
        openFolder: await page.textContent('#training-open-folder-btn'),
      }, texts);
    });
  }
});
