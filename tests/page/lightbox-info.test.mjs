// The lightbox's information panel (what the generator stored in a picture, its copy buttons
// and "Use as short prompt") and which picture each tile asks for (thumbnails at the screen's
// pixel ratio, the picture itself for the lightbox and a drag out), with a stand-in bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, fail, settle, visible, callsOf, browserForFile, assetUnder, item } from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/lib';
const asset = assetUnder(root);
const veraAngles = ['a.png', 'b.png', 'c.png'].map((file) => asset(`Characters/Vera/Angles/${file}`));
const library = {
  personen: [item('Vera', 'Rotes Haar', { heroImage: asset('Characters/Vera/Foundation/hero.png'), angles: veraAngles })],
  orte: [item('Hafen', '', { angles: [asset('Locations/Hafen/Angles/d.png')] })],
  projekte: [{ name: 'Pilot', personen: [], orte: [], shots: [asset('Projects/Pilot/Shots/e.png')], videos: [] }],
};
const path = `${root}/Characters/Vera/Angles/a.png`;
const hostError = 'Input/output error (os error 5)';

// A read_image_info answer: a picture of 1024 × 768 with nothing read, and `more`.
const info = (more = {}) => ({
  format: 'png', width: 1024, height: 768, bytes: 1_234_567, generator: null,
  prompt: null, negativePrompt: null, seed: null, model: null, sampler: null, steps: null, cfgScale: null,
  settings: [], chunks: [], ...more,
});
const markupPrompt = 'a cat <img src=x onerror=alert(1)>,\nbest quality';
const a1111 = info({
  generator: 'automatic1111', prompt: markupPrompt, negativePrompt: 'blurry', seed: '123456789012345678901',
  model: 'sdxl_base', sampler: 'DPM++ 2M Karras', steps: 30, cfgScale: 7.5,
  settings: [['Steps', '30'], ['Sampler', 'DPM++ 2M Karras'], ['CFG scale', '7.5'], ['Seed', '123456789012345678901'],
    ['Model', 'sdxl_base']],
  chunks: [['parameters', '...']],
});

async function open(t, answers = {}, options = {}) {
  const opened = await browser.open({
    bridge: { get_root_folder: ok(root), scan_structure: ok(library), get_file_path: ok(path), ...answers },
    ...options,
  });
  t.after(() => opened.close());
  return opened;
}

const cardOf = (page, name) => page.locator(`#cards-container [data-name="${name}"]`);

async function openPicture(page, tab, name, gallery, index) {
  await page.click(`[data-tab="${tab}"]`);
  await cardOf(page, name).click();
  await page.click(`${gallery} .gallery-item[data-index="${index}"]`);
  await page.locator('#lightbox.active').waitFor();
}

const panelOpen = (page) => visible(page, '#lightbox-info');

// What the panel shows: its note, its rows as [label, value], the buttons shown.
const panel = (page) => page.evaluate(() => {
  const note = document.getElementById('lightbox-info-note');
  const cells = [...document.querySelectorAll('#lightbox-info-fields > *')].map((cell) => cell.textContent);
  const rows = [];
  for (let i = 0; i < cells.length; i += 2) rows.push([cells[i], cells[i + 1]]);
  const buttons = [...document.querySelectorAll('.lightbox-info-actions button')]
    .filter((button) => button.checkVisibility()).map((button) => button.textContent);
  return { note: note.hidden ? '' : note.textContent, rows, buttons };
});

// Waits until the panel has drawn an answer (or a failure), then reads it.
async function shownPanel(page) {
  await page.waitForFunction(() => {
    const note = document.getElementById('lightbox-info-note');
    return !/Reading|gelesen/.test(note.textContent) || note.hidden;
  });
  return panel(page);
}

const allButtons = ['Copy prompt', 'Copy seed', 'Copy all', 'Use as short prompt'];

test('the panel shows what the generator stored, as text, in either language', async (t) => {
  const cases = [
    ['en', {
      note: '', buttons: allButtons,
      rows: [
        ['Prompt', markupPrompt], ['Negative prompt', 'blurry'], ['Seed', '123456789012345678901'],
        ['Model', 'sdxl_base'], ['Sampler', 'DPM++ 2M Karras'], ['Steps', '30'], ['CFG scale', '7.5'],
        ['Size', '1024 × 768'], ['File size', '1.2 MB (1,234,567 bytes)'], ['Format', 'PNG'],
        ['Generator', 'AUTOMATIC1111'],
      ],
    }],
    ['de', {
      note: '', buttons: ['Prompt kopieren', 'Seed kopieren', 'Alles kopieren', 'Als Short Prompt verwenden'],
      rows: [
        ['Prompt', markupPrompt], ['Negativ-Prompt', 'blurry'], ['Seed', '123456789012345678901'],
        ['Modell', 'sdxl_base'], ['Sampler', 'DPM++ 2M Karras'], ['Schritte', '30'], ['CFG-Skala', '7.5'],
        ['Abmessungen', '1024 × 768'], ['Dateigroesse', '1,2 MB (1.234.567 Bytes)'], ['Format', 'PNG'],
        ['Generator', 'AUTOMATIC1111'],
      ],
    }],
  ];
  for (const [language, expected] of cases) {
    const opened = await open(t, { read_image_info: ok(a1111) }, { language });
    const { page } = opened;
    await openPicture(page, 'personen', 'Vera', '#angles-gallery', 0);
    assert.equal(await panelOpen(page), false, 'closed at first');
    await page.keyboard.press('i');
    assert.equal(await panelOpen(page), true);
    assert.deepEqual(await shownPanel(page), expected, language);
    // Prompts are outside input: text, never markup.
    assert.equal(await page.locator('#lightbox-info img').count(), 0);
    // The picture itself is read, not its thumbnail; its path comes from its URL, unasked.
    assert.deepEqual((await callsOf(opened, 'read_image_info'))[0].args, { path });
    assert.deepEqual((await opened.calls()).filter((call) => call.command === 'get_file_path'), []);
    assert.deepEqual(opened.errors, []);
  }
});

test('the panel names each generator as it names itself, one it does not know as the host does', async (t) => {
  const opened = await open(t, { read_image_info: ok(a1111) });
  const { page, answer } = opened;
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 0);
  await page.keyboard.press('i');
  await shownPanel(page);
  const names = [
    ['automatic1111', 'AUTOMATIC1111'], ['comfyui', 'ComfyUI'], ['novelai', 'NovelAI'], ['invokeai', 'InvokeAI'],
    ['swarmui', 'SwarmUI'], ['fooocus', 'Fooocus'], ['someday', 'someday'],
  ];
  for (const [index, [generator, shown]] of names.entries()) {
    await answer('read_image_info', ok(info({ generator, prompt: `by ${generator}` })));
    await page.keyboard.press(index % 2 === 0 ? 'ArrowRight' : 'ArrowLeft');
    await page.waitForFunction((text) => document.getElementById('lightbox-info-fields').textContent.includes(text),
      `by ${generator}`);
    const { rows } = await shownPanel(page);
    assert.deepEqual(rows.find(([label]) => label === 'Generator'), ['Generator', shown], generator);
  }
});

test('a picture without generation data says so and still shows its size; a failure shows the reason', async (t) => {
  // The third picture's URL names no UTF-8 path: the host is asked for its file, and refuses.
  const angles = [veraAngles[0], veraAngles[1], 'asset://localhost/%2Fx%2F%FF.png'];
  const opened = await open(t, {
    scan_structure: ok({ ...library, personen: [{ ...library.personen[0], angles }] }),
    read_image_info: ok(info({ format: 'gif', width: 1, height: 1, bytes: 999, chunks: [['Software', 'GIMP']] })),
  });
  const { page, answer } = opened;
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 0);
  await page.keyboard.press('i');
  assert.deepEqual(await shownPanel(page), {
    note: 'No generation data in this picture',
    rows: [['Size', '1 × 1'], ['File size', '999 bytes'], ['Format', 'GIF']],
    buttons: [],
  });

  const failures = [
    ['read_image_info', 'Not a readable picture'],
    ['get_file_path', 'not a local file'],
  ];
  for (const [command, error] of failures) {
    await answer('read_image_info', ok(a1111));
    await answer(command, fail(error));
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await shownPanel(page), {
      note: `The picture information could not be read: ${error}`, rows: [], buttons: [],
    }, command);
    await answer('get_file_path', ok(path));
  }
  assert.deepEqual((await callsOf(opened, 'get_file_path')).map((call) => call.args), [{ assetUrl: angles[2] }]);
  // The lightbox still steps and closes as before.
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), angles[2]);
  await page.keyboard.press('Escape');
  assert.equal(await visible(page, '#lightbox.active'), false);
  assert.deepEqual(opened.alerts, []);
});

test('"i" and the button open and close the panel, remembered across pictures and openings', async (t) => {
  const opened = await open(t, { read_image_info: ok(a1111) });
  const { page } = opened;
  const reads = async () => (await opened.calls()).filter((call) => call.command === 'read_image_info').length;
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 1);
  // Closed, nothing is read.
  await page.keyboard.press('ArrowRight');
  await settle(page);
  assert.equal(await reads(), 0);

  await page.keyboard.press('i');
  await callsOf(opened, 'read_image_info', 1);
  assert.equal(await page.getAttribute('#lightbox-info-toggle', 'aria-pressed'), 'true');
  // Open, every picture shown is read; the keys work with the focus on a panel button.
  await shownPanel(page);
  await page.focus('#lightbox-copy-all');
  await page.keyboard.press('ArrowLeft');
  await callsOf(opened, 'read_image_info', 2);
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), veraAngles[1]);
  assert.equal(await panelOpen(page), true);

  // Closed and opened again on another picture: still open.
  await page.keyboard.press('Escape');
  await openPicture(page, 'orte', 'Hafen', '#angles-gallery', 0);
  assert.equal(await panelOpen(page), true);
  await callsOf(opened, 'read_image_info', 3);
  assert.equal((await shownPanel(page)).rows[0][0], 'Prompt');

  // An "i" typed into a field, or with Ctrl, is no command.
  for (const [selector, init] of [['#edit-prompt-text', { key: 'i' }], ['body', { key: 'i', ctrlKey: true }]]) {
    await page.$eval(selector, (element, options) => element.dispatchEvent(
      new KeyboardEvent('keydown', { ...options, bubbles: true, cancelable: true })), init);
    assert.equal(await panelOpen(page), true, JSON.stringify(init));
  }

  // The button closes it, and it stays closed for the next opening.
  await page.click('#lightbox-info-toggle');
  assert.equal(await panelOpen(page), false);
  assert.equal(await page.getAttribute('#lightbox-info-toggle', 'aria-pressed'), 'false');
  await page.keyboard.press('Escape');
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 0);
  assert.equal(await panelOpen(page), false);
  await settle(page);
  assert.equal(await reads(), 3);
  assert.deepEqual(opened.errors, []);
});

test('an answer for a picture no longer shown is dropped', async (t) => {
  const opened = await open(t, { read_image_info: ok(a1111) });
  const { page } = opened;
  // The answers to read_image_info are held until the test gives them, in the order it likes.
  await page.evaluate(() => {
    const bridge = window.quorivane;
    window.held = [];
    window.quorivane = {
      invoke: (command, args) => (command === 'read_image_info'
        ? new Promise((resolve) => window.held.push({ args, resolve }))
        : bridge.invoke(command, args)),
    };
  });
  const held = () => page.evaluate(() => window.held.length);
  const give = (index, answer) => page.evaluate(([i, a]) => window.held[i].resolve(a), [index, answer]);
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 0);
  await page.keyboard.press('i');
  await page.waitForFunction(() => window.held.length === 1);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => window.held.length === 3);

  // The third picture's answer comes first, the older ones after it.
  await give(2, info({ prompt: 'third' }));
  assert.deepEqual((await shownPanel(page)).rows[0], ['Prompt', 'third']);
  await give(0, info({ prompt: 'first' }));
  await give(1, info({ prompt: 'second' }));
  await settle(page);
  assert.deepEqual((await panel(page)).rows[0], ['Prompt', 'third']);

  // Nor does an answer for a lightbox since closed show in the next one.
  await page.keyboard.press('Escape');
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 1);
  await page.waitForFunction(() => window.held.length === 4);
  await page.keyboard.press('Escape');
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 2);
  await page.waitForFunction(() => window.held.length === 5);
  await give(3, info({ prompt: 'closed' }));
  await settle(page);
  assert.equal((await panel(page)).note, 'Reading the picture...');
  await give(4, info({ prompt: 'open' }));
  assert.deepEqual((await shownPanel(page)).rows[0], ['Prompt', 'open']);
  assert.equal(await held(), 5);
});

// Clicks a copy button and answers what the clipboard then holds, and the toast's text.
async function copied(page, button) {
  await page.evaluate(() => navigator.clipboard.writeText('before'));
  await page.click(button);
  await page.waitForFunction(async () => (await navigator.clipboard.readText()) !== 'before');
  return { text: await page.evaluate(() => navigator.clipboard.readText()), toast: await page.textContent('#toast') };
}

test('Copy all writes the parameters text a generator reads, values quoted where they hold separators', async (t) => {
  const opened = await open(t, { read_image_info: ok(a1111) });
  const { page, answer } = opened;
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  // [answer, Copy all's text]
  const cases = [
    // The picture's own text of a named setting stays ("7.0"); other settings follow in order.
    [info({
      generator: 'automatic1111', prompt: 'a cat, best quality\nsecond line', negativePrompt: 'blurry,\nugly',
      seed: '1234', model: 'sdxl', sampler: 'Euler a', steps: 30, cfgScale: 7,
      settings: [['Steps', '30'], ['Sampler', 'Euler a'], ['CFG scale', '7.0'], ['Seed', '1234'], ['Size', '1024x1024'],
        ['Model hash', 'abc'], ['Model', 'sdxl'], ['Lora hashes', 'x: 1, y: 2']],
    }), 'a cat, best quality\nsecond line\nNegative prompt: blurry,\nugly\n' +
      'Steps: 30, Sampler: Euler a, CFG scale: 7.0, Seed: 1234, Model: sdxl, Size: 1024x1024, Model hash: abc, ' +
      'Lora hashes: "x: 1, y: 2"'],
    // Read from a graph: the named values first, each value once; the graph's own keys for
    // them ("cfg", "sampler_name", "noise_seed", "ckpt_name") go, in any case or number form.
    [info({
      generator: 'comfyui', prompt: 'castle', seed: '5', model: 'v1-5.safetensors', sampler: 'euler', steps: 20,
      cfgScale: 8.5, settings: [['seed', '5'], ['steps', '20'], ['cfg', '8.5'], ['sampler_name', 'euler'], ['scheduler', 'normal']],
    }), 'castle\nSteps: 20, Sampler: euler, CFG scale: 8.5, Seed: 5, Model: v1-5.safetensors, scheduler: normal'],
    [info({
      generator: 'comfyui', prompt: 'tower', seed: '42', model: 'sdxl.safetensors', sampler: 'dpmpp_2m', steps: 25,
      cfgScale: 7, settings: [['noise_seed', '42'], ['Steps', '25'], ['CFG', '7.0'], ['sampler_name', 'dpmpp_2m'],
        ['scheduler', 'karras'], ['denoise', '1.0'], ['ckpt_name', 'sdxl.safetensors']],
    }), 'tower\nSteps: 25, Sampler: dpmpp_2m, CFG scale: 7, Seed: 42, Model: sdxl.safetensors, scheduler: karras, ' +
      'denoise: 1.0'],
    // SwarmUI's, Fooocus's and InvokeAI 2.x's own keys for the named values go the same way.
    [info({
      generator: 'swarmui', prompt: 'lighthouse', seed: '6', model: 'sdxl', sampler: 'euler', steps: 20, cfgScale: 7,
      settings: [['model', 'sdxl'], ['seed', '6'], ['steps', '20'], ['cfgscale', '7.0'], ['sampler', 'euler'],
        ['width', '1024']],
    }), 'lighthouse\nSteps: 20, Sampler: euler, CFG scale: 7, Seed: 6, Model: sdxl, width: 1024'],
    [info({
      generator: 'fooocus', prompt: 'fox', seed: '5', model: 'juggernaut', sampler: 'dpmpp_2m', steps: 30, cfgScale: 4,
      settings: [['base_model', 'juggernaut'], ['guidance_scale', '4.0'], ['performance', 'Speed'], ['seed', '5']],
    }), 'fox\nSteps: 30, Sampler: dpmpp_2m, CFG scale: 4, Seed: 5, Model: juggernaut, performance: Speed'],
    [info({
      generator: 'invokeai', prompt: 'owl', model: 'stable-diffusion-1.5',
      settings: [['model', 'stable diffusion'], ['model_weights', 'stable-diffusion-1.5']],
    }), 'owl\nModel: stable-diffusion-1.5, model: stable diffusion'],
    // A graph's value that differs from the named one is no repeat: it stays.
    [info({
      generator: 'comfyui', prompt: 'gate', seed: '5', settings: [['seed', '5'], ['noise_seed', '9'], ['cfg', '6']],
    }), 'gate\nSeed: 5, noise_seed: 9, cfg: 6'],
    // Separators in values: quoted as JSON, quotes and line feeds escaped, other text as it is.
    [info({
      prompt: 'rose', model: 'dir:model', sampler: 'DPM++, Karras', settings: [['Note', 'zwei\nZeilen "mit" é'], ['Plain', 'é ü']],
    }), 'rose\nSampler: "DPM++, Karras", Model: "dir:model", Note: "zwei\\nZeilen \\"mit\\" é", Plain: é ü'],
    // A prompt alone; settings alone (the prompt's line then empty).
    [info({ prompt: 'only a prompt' }), 'only a prompt'],
    [info({ seed: '7', steps: 12 }), '\nSteps: 12, Seed: 7'],
  ];
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 0);
  await page.keyboard.press('i');
  for (const [index, [answered, text]] of cases.entries()) {
    await answer('read_image_info', ok(answered));
    await page.keyboard.press(index % 2 === 0 ? 'ArrowRight' : 'ArrowLeft');
    await shownPanel(page);
    assert.deepEqual(await copied(page, '#lightbox-copy-all'), { text, toast: 'Copied!' }, text);
  }

  await answer('read_image_info', ok(a1111));
  await page.keyboard.press('ArrowRight');
  await shownPanel(page);
  assert.equal((await copied(page, '#lightbox-copy-prompt')).text, markupPrompt);
  assert.equal((await copied(page, '#lightbox-copy-seed')).text, '123456789012345678901');
  // The lightbox stays, with the keys working.
  assert.equal(await visible(page, '#lightbox.active'), true);
  await page.keyboard.press('Escape');
  assert.equal(await visible(page, '#lightbox.active'), false);
  assert.deepEqual(opened.errors, []);
});

test('"Use as short prompt" saves as the prompt editor does, on character and location pages only', async (t) => {
  const opened = await open(t, { read_image_info: ok(a1111), update_prompt: fail(hostError) });
  const { page, answer } = opened;
  const useShown = () => page.locator('#lightbox-use-prompt').isVisible();

  // A failure: the editor's message, nothing changed, the lightbox stays. Vera has a short
  // prompt: it is replaced only once the user says so (Enter: the question's yes).
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 0);
  await page.keyboard.press('i');
  await shownPanel(page);
  await page.click('#lightbox-use-prompt');
  await page.keyboard.press('Enter');
  await callsOf(opened, 'update_prompt');
  await settle(page);
  assert.deepEqual(opened.alerts, [`Error saving: ${hostError}`]);
  assert.equal(await visible(page, '#lightbox.active'), true);
  assert.equal(await page.isEnabled('#lightbox-use-prompt'), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#detail-prompt'), 'Rotes Haar');

  // Saved: the same command and arguments as the editor's, and the page shows it.
  opened.alerts.length = 0;
  await answer('update_prompt', ok(null));
  // [tab, item, its type, calls so far, whether it is asked first]: Hafen has no short prompt.
  for (const [tab, name, itemType, calls, asked] of [['personen', 'Vera', 'personen', 2, true], ['orte', 'Hafen', 'orte', 3, false]]) {
    await openPicture(page, tab, name, '#angles-gallery', 0);
    await shownPanel(page);
    await page.click('#lightbox-use-prompt');
    assert.equal(await visible(page, '#confirm-modal.active'), asked, name);
    if (asked) await page.click('#confirm-yes-btn');
    const call = (await callsOf(opened, 'update_prompt', calls)).at(-1);
    assert.deepEqual(call.args, { itemType, itemName: name, shortPrompt: markupPrompt });
    // The toast of the item before may still be up: the saved prompt shown is this save's end.
    await page.waitForFunction((prompt) => document.getElementById('detail-prompt').textContent === prompt,
                               markupPrompt);
    assert.equal(await page.textContent('#toast'), 'Short prompt saved');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('#detail-prompt'), markupPrompt);
  }
  await page.click('#detail-view .back-btn');
  await page.click('[data-tab="personen"]');
  assert.equal(await page.textContent('#cards-container [data-name="Vera"] .card-prompt'), markupPrompt);

  // A project's shots give no short prompt; a picture without a prompt neither.
  await openPicture(page, 'projekte', 'Pilot', '#project-shots-gallery', 0);
  await shownPanel(page);
  assert.equal(await useShown(), false);
  assert.equal(await page.locator('#lightbox-copy-prompt').isVisible(), true);
  await page.keyboard.press('Escape');
  await answer('read_image_info', ok(info({ seed: '1' })));
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 0);
  assert.deepEqual((await shownPanel(page)).buttons, ['Copy seed', 'Copy all']);
  assert.deepEqual(opened.alerts, []);
});

test('"Use as short prompt" asks before it replaces a short prompt; no, Escape or the same prompt send nothing', async (t) => {
  const opened = await open(t, { read_image_info: ok(a1111), update_prompt: ok(null) });
  const { page } = opened;
  await openPicture(page, 'personen', 'Vera', '#angles-gallery', 0);
  await page.keyboard.press('i');
  await shownPanel(page);
  const asked = () => visible(page, '#confirm-modal.active');

  await page.click('#lightbox-use-prompt');
  assert.equal(await asked(), true);
  assert.deepEqual(await page.evaluate(() => ['confirm-modal-title', 'confirm-text', 'confirm-quote', 'confirm-no-btn', 'confirm-yes-btn']
    .map((id) => document.getElementById(id).textContent)),
  ['Use as short prompt', 'Replace the short prompt below with the prompt of this picture?', 'Rotes Haar', 'Cancel', 'Replace']);
  // [how the user says no]: the question closes, the lightbox stays on its picture with its keys.
  const noes = [
    () => page.keyboard.press('Escape'),
    () => page.click('#confirm-no-btn'),
    async () => { await page.keyboard.press('Tab'); await page.keyboard.press('Enter'); },
  ];
  for (const [index, sayNo] of noes.entries()) {
    if (index > 0) await page.click('#lightbox-use-prompt');
    await sayNo();
    assert.equal(await asked(), false, `no ${index}`);
    assert.equal(await visible(page, '#lightbox.active'), true, `no ${index}`);
  }
  // While the question shows, the arrows are its own, not the lightbox's.
  await page.click('#lightbox-use-prompt');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), veraAngles[0]);
  await page.keyboard.press('Escape');
  assert.deepEqual(await opened.calls().then((calls) => calls.filter((call) => call.command === 'update_prompt')), []);

  // Yes saves; the prompt saved is the same as the picture's then, and is not asked again.
  await page.click('#lightbox-use-prompt');
  await page.keyboard.press('Enter');
  await callsOf(opened, 'update_prompt');
  await page.waitForFunction((prompt) => document.getElementById('detail-prompt').textContent === prompt, markupPrompt);
  await page.click('#lightbox-use-prompt');
  assert.equal(await asked(), false);
  await callsOf(opened, 'update_prompt', 2);
  assert.deepEqual(opened.alerts, []);
  assert.deepEqual(opened.errors, []);
});

test('tiles ask for the thumbnail their width needs; the lightbox and a drag out take the picture', async (t) => {
  const sampleHero = 'data:image/svg+xml,%3Csvg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/%3E';
  const withSample = {
    ...library,
    personen: [...library.personen, item('Sam', '', { heroImage: sampleHero, angles: [sampleHero] })],
  };
  for (const [ratio, tile] of [[1, 'large'], [2, 'x-large']]) {
    const opened = await open(t, { scan_structure: ok(withSample) }, { deviceScaleFactor: ratio });
    const { page } = opened;
    // A thumbnail is fetched (data-picture), any other picture is the img's src.
    await page.locator('#cards-container [data-name="Vera"] img[data-picture]').waitFor();
    const cardSources = await page.$$eval('#cards-container img[data-picture]', (images) => images.map((img) => img.dataset.picture));
    assert.deepEqual(cardSources, [`${library.personen[0].heroImage}?thumb=x-large`, sampleHero], `ratio ${ratio}`);

    await cardOf(page, 'Vera').click();
    // The item page's hero is wider than any thumbnail: the picture itself.
    assert.equal(await page.getAttribute('#detail-hero-image', 'src'), library.personen[0].heroImage);
    const width = await page.$eval('#angles-gallery .gallery-item', (element) => element.getBoundingClientRect().width);
    assert.ok(width * ratio <= 256 === (tile === 'large'), `a tile ${width} px wide at ratio ${ratio}`);
    const tiles = await page.$$eval('#angles-gallery img', (images) =>
      images.map((img) => [img.dataset.picture, img.dataset.original]));
    assert.deepEqual(tiles, veraAngles.map((url) => [`${url}?thumb=${tile}`, url]));

    // Nothing is asked of the host for the tiles (a drag out reads its path from the URL); the
    // lightbox shows the picture itself.
    assert.deepEqual((await opened.calls()).filter((call) => call.command === 'get_file_path'), []);
    await page.click('#angles-gallery .gallery-item[data-index="2"]');
    assert.equal(await page.getAttribute('#lightbox-image', 'src'), veraAngles[2]);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.getAttribute('#lightbox-image', 'src'), veraAngles[1]);
    await page.keyboard.press('Escape');

    // Pictures that are not the host's files are shown as they are.
    await page.click('#detail-view .back-btn');
    await cardOf(page, 'Sam').click();
    assert.equal(await page.getAttribute('#detail-hero-image', 'src'), sampleHero);
    assert.equal(await page.getAttribute('#angles-gallery img', 'src'), sampleHero);
  }
});
