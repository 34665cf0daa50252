// The page as a desktop app's window behaves: messages in the app's own dialog, the host's
// refusals in the page's language, the app's own right-click menu, F5 and Ctrl+R as Refresh,
// grids used from the keyboard, Enter in the dialogs, the lightbox's arrows at the ends and
// the export dialog checking its fields as they are typed. With a stand-in bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, fail, settle, visible, callsOf, cardNames, browserForFile, assetUnder, item } from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/lib';
const asset = assetUnder(root);
const angles = ['a.png', 'b.png', 'c.png', 'd.png', 'e.png', 'f.png', 'g.png'].map((file) => asset(`Characters/Vera/Angles/${file}`));
const names = ['Vera', 'Tom', 'Ann', 'Bo', 'Cy', 'Di', 'Ed', 'Flo', 'Gus', 'Hal', 'Ida'];
const library = {
  personen: names.map((name) => item(name, `${name} prompt`, name === 'Vera' ? { angles } : {})),
  orte: [item('Hafen', '')],
  projekte: [{ name: 'Pilot', personen: ['Vera'], orte: [], shots: [], videos: [] }],
};
const pathOf = (url) => decodeURIComponent(url.slice('asset://localhost/'.length));
const pictureInfo = (prompt) => ({ format: 'png', width: 8, height: 8, bytes: 100, generator: prompt ? 'automatic1111' : null, prompt });

async function open(t, answers = {}, options = {}) {
  const opened = await browser.open({
    bridge: {
      get_root_folder: ok(root),
      scan_structure: ok(library),
      get_file_path: { byArg: 'assetUrl', table: Object.fromEntries(angles.map((url) => [url, ok(pathOf(url))])) },
      ...answers,
    },
    ...options,
  });
  t.after(() => opened.close());
  return opened;
}

const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  if (element.dataset.action === 'add') return 'add';
  return element.dataset.name ?? element.dataset.index ?? (element.id || element.tagName);
});

// The app's message dialog: whether it shows, its title, its text.
const message = (page) => page.evaluate(() => ({
  shown: document.getElementById('message-modal').classList.contains('active'),
  title: document.getElementById('message-title').textContent,
  text: document.getElementById('message-text').textContent,
}));

test('a message shows in the app\'s own dialog; Escape or Enter closes it and the focus goes back', async (t) => {
  const opened = await open(t, { create_person: fail('The library folder does not exist') }, { keepMessages: true });
  const { page, errors } = opened;
  // Two refusals in a row: the second waits for the first to be closed. [key that closes]
  for (const key of ['Escape', 'Enter']) {
    await page.click('#cards-container [data-action="add"]');
    await page.fill('#person-name', '');
    await page.click('#create-person-btn');
    assert.deepEqual(await message(page), {
      shown: true, title: 'Quorivane Character Dashboard', text: 'Please enter a name',
    }, key);
    assert.equal(await focused(page), 'message-ok-btn', key);
    // Keys typed while it shows do not reach the page behind it.
    await page.keyboard.type('x');
    assert.equal(await page.inputValue('#person-name'), '', key);
    await page.keyboard.press(key);
    assert.equal((await message(page)).shown, false, key);
    assert.equal(await page.evaluate(() => document.getElementById('person-modal').classList.contains('active')), true, key);
    assert.equal(await focused(page), 'create-person-btn', key);
    await page.keyboard.press('Escape');
  }

  // The host's refusal: translated where the page knows it; a markup-like text stays text.
  await page.click('#cards-container [data-action="add"]');
  await page.fill('#person-name', 'Nova <b>');
  await page.focus('#person-prompt');
  await page.keyboard.press('Control+Enter');
  await callsOf(opened, 'create_person');
  await page.waitForFunction(() => document.getElementById('message-modal').classList.contains('active'));
  assert.equal((await message(page)).text, 'Error saving: The library folder does not exist');
  await page.click('#message-ok-btn');
  assert.equal(await focused(page), 'person-prompt');
  assert.deepEqual(opened.alerts, ['Please enter a name', 'Please enter a name', 'Error saving: The library folder does not exist']);
  assert.deepEqual(errors, []);
});

test('messages over the lightbox take its keys; several wait their turn', async (t) => {
  const opened = await open(t, { reveal_in_finder: fail('Failed to reveal in Finder: Permission denied (os error 13)') },
                            { keepMessages: true });
  const { page } = opened;
  await page.click('#cards-container [data-name="Vera"]');
  await page.click('#angles-gallery .gallery-item[data-index="1"]');
  await page.click('#lightbox-reveal');
  await page.waitForFunction(() => document.getElementById('message-modal').classList.contains('active'));
  // A second reveal through the keyboard is not possible while the message shows: the arrow
  // does not move the lightbox either.
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), angles[1]);
  assert.equal((await message(page)).text, 'Error revealing file: Failed to reveal in Finder: Permission denied (os error 13)');
  // Two messages said at once show one after the other.
  await page.evaluate(async () => {
    const { showMessageDialog } = await import('./views/message-dialog.js');
    window.closedInOrder = [];
    showMessageDialog('first').then(() => window.closedInOrder.push('first'));
    showMessageDialog('second').then(() => window.closedInOrder.push('second'));
  });
  for (const expected of ['Error revealing file: Failed to reveal in Finder: Permission denied (os error 13)', 'first', 'second']) {
    assert.equal((await message(page)).text, expected);
    await page.keyboard.press('Enter');
  }
  assert.equal((await message(page)).shown, false);
  assert.deepEqual(await page.evaluate(() => window.closedInOrder), ['first', 'second']);
  assert.equal(await visible(page, '#lightbox.active'), true);
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), angles[2]);
});

test('the host\'s own texts are shown in the page\'s language, system texts as they came', async (t) => {
  // [the host's text, English, German]
  const cases = [
    ['The library folder does not exist', 'The library folder does not exist', 'Der Bibliotheksordner existiert nicht'],
    ['No root folder set', 'No root folder set', 'Kein Hauptordner festgelegt'],
    ['File does not exist', 'File does not exist', 'Die Datei existiert nicht'],
    ['The path must be absolute', 'The path must be absolute', 'Der Pfad muss absolut sein'],
    ['The name must not be "." or ".."', 'The name must not be "." or ".."', 'Der Name darf nicht "." oder ".." sein'],
    ['The name must not contain "/"', 'The name must not contain "/"', 'Der Name darf "/" nicht enthalten'],
    ['The name must not contain the NUL character', 'The name must not contain the NUL character',
      'Der Name darf das NUL-Zeichen nicht enthalten'],
    ['The name must not begin with "_"', 'The name must not begin with "_"', 'Der Name darf nicht mit "_" beginnen'],
    ['The repeat count must be between 1 and 1000', 'The repeat count must be between 1 and 1000',
      'Die Wiederholungen muessen zwischen 1 und 1000 liegen'],
    // A prefix of the host's own before a system's text: only the prefix is translated.
    ['Failed to open folder: No such file or directory (os error 2)', 'Failed to open folder: No such file or directory (os error 2)',
      'Ordner konnte nicht geoeffnet werden: No such file or directory (os error 2)'],
    ['Failed to open file: File does not exist', 'Failed to open file: File does not exist',
      'Datei konnte nicht geoeffnet werden: Die Datei existiert nicht'],
    // Texts the page does not know, and near misses of known ones, stay as they are.
    ['Permission denied (os error 13)', 'Permission denied (os error 13)', 'Permission denied (os error 13)'],
    ['The name must not contain "x"', 'The name must not contain "x"', 'The name must not contain "x"'],
    ['file does not exist', 'file does not exist', 'file does not exist'],
    ['Unknown: File does not exist', 'Unknown: File does not exist', 'Unknown: File does not exist'],
  ];
  for (const [language, column] of [['en', 1], ['de', 2]]) {
    const opened = await open(t, {}, { language });
    const shown = await opened.page.evaluate(async (texts) => {
      const { hostErrorText } = await import('./host-errors.js');
      return texts.map((text) => hostErrorText(text));
    }, cases.map((row) => row[0]));
    assert.deepEqual(shown, cases.map((row) => row[column]), language);
  }

  // Through the page: the page's own prefix and the host's text in the same language.
  const opened = await open(t, {
    update_prompt: fail('File does not exist'),
    open_profile: fail('Failed to open profile: Permission denied (os error 13)'),
  }, { language: 'de' });
  const { page } = opened;
  await page.click('#cards-container [data-name="Vera"]');
  await page.click('#edit-prompt-btn');
  await page.click('#save-prompt-btn');
  await page.click('#edit-prompt-modal .modal-close');
  await page.click('#open-profile-btn');
  await callsOf(opened, 'open_profile');
  await settle(page);
  assert.deepEqual(opened.alerts, [
    'Fehler beim Speichern: Die Datei existiert nicht',
    'Fehler beim Oeffnen des Profils: Profil konnte nicht geoeffnet werden: Permission denied (os error 13)',
  ]);
});

// The app's right-click menu: its entries, or null when none shows.
const menu = (page) => page.evaluate(() => {
  const element = document.getElementById('context-menu');
  if (element.classList.contains('hidden')) return null;
  return [...element.querySelectorAll('.context-menu-item')].map((entry) => entry.textContent);
});
const menuShown = (page) => page.waitForFunction(() => !document.getElementById('context-menu').classList.contains('hidden'));

test('a right-click on a picture or a card shows the app\'s menu, and its entries act', async (t) => {
  const withPrompt = angles[0];
  const opened = await open(t, {
    read_image_info: { byArg: 'path', table: { [pathOf(withPrompt)]: ok(pictureInfo('a red fox, <b>snow</b>')) } },
    reveal_in_finder: ok(null), open_file: ok(null), open_folder: ok(null),
  });
  const { page } = opened;
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());

  // A card: Open and Open Folder.
  await page.click('#cards-container [data-name="Tom"]', { button: 'right' });
  await menuShown(page);
  assert.deepEqual(await menu(page), ['Open', 'Open Folder']);
  await page.click('#context-menu .context-menu-item:nth-child(2)');
  assert.equal(await menu(page), null);
  assert.deepEqual((await callsOf(opened, 'open_folder'))[0].args, { path: `${root}/Characters/Tom` });
  await page.click('[data-tab="projekte"]');
  await page.click('#cards-container [data-name="Pilot"]', { button: 'right' });
  await menuShown(page);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.deepEqual((await callsOf(opened, 'open_folder', 2))[1].args, { path: `${root}/Projects/Pilot` });
  await page.click('#cards-container [data-name="Pilot"]', { button: 'right' });
  await menuShown(page);
  await page.keyboard.press('Enter');
  assert.equal(await visible(page, '#project-detail-view'), true);
  assert.equal(await page.textContent('#project-detail-title'), 'Pilot');

  // A picture with a prompt, and one without (no Copy Prompt).
  await page.click('[data-tab="personen"]');
  await page.click('#cards-container [data-name="Vera"]');
  const tile = (index) => `#angles-gallery .gallery-item[data-index="${index}"]`;
  await page.click(tile(1), { button: 'right' });
  await menuShown(page);
  assert.deepEqual(await menu(page), ['Open', 'Show in Folder', 'Copy Path']);
  await page.keyboard.press('Escape');
  assert.equal(await menu(page), null);
  await page.click(tile(0), { button: 'right' });
  await menuShown(page);
  assert.deepEqual(await menu(page), ['Open', 'Show in Folder', 'Copy Path', 'Copy Prompt']);
  assert.equal(await page.evaluate(() =>
    document.activeElement === document.querySelector('#context-menu .context-menu-item')), true);
  // Up from the first entry is the last.
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  assert.equal(await clipboard(), 'a red fox, <b>snow</b>');
  await page.click(tile(0), { button: 'right' });
  await menuShown(page);
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  assert.equal(await clipboard(), pathOf(withPrompt));
  await page.click(tile(0), { button: 'right' });
  await menuShown(page);
  await page.click('#context-menu .context-menu-item:nth-child(2)');
  assert.deepEqual((await callsOf(opened, 'reveal_in_finder'))[0].args, { path: pathOf(withPrompt) });
  await page.click(tile(0), { button: 'right' });
  await menuShown(page);
  await page.keyboard.press('Home');
  await page.keyboard.press('Enter');
  assert.deepEqual((await callsOf(opened, 'open_file'))[0].args, { path: pathOf(withPrompt) });

  // The lightbox's picture has the same menu; a click elsewhere closes it and does nothing else.
  await page.click(tile(0));
  // (The stand-in's asset URLs show no picture, so the image has no size to click on.)
  await page.locator('#lightbox-image').dispatchEvent('contextmenu', { button: 2, clientX: 600, clientY: 300 });
  await menuShown(page);
  assert.deepEqual(await menu(page), ['Open', 'Show in Folder', 'Copy Path', 'Copy Prompt']);
  await page.mouse.click(640, 20);
  assert.equal(await menu(page), null);
  assert.equal(await visible(page, '#lightbox.active'), true);

  // A picture the search found.
  await page.keyboard.press('Escape');
  await opened.answer('search_library', ok({ pictures: [{ url: withPrompt }] }));
  await page.fill('#search-field', 'fox');
  await page.locator('#search-pictures-grid .search-picture').waitFor();
  await page.click('#search-pictures-grid .search-picture', { button: 'right' });
  await menuShown(page);
  assert.deepEqual(await menu(page), ['Open', 'Show in Folder', 'Copy Path', 'Copy Prompt']);
  await page.keyboard.press('Escape');
  assert.deepEqual(opened.alerts, []);
  assert.deepEqual(opened.errors, []);
});

test('elsewhere a right-click shows no menu; text fields and selected text keep their own', async (t) => {
  const { page } = await open(t);
  // Whether the engine's own menu would show: the page let the event's default happen.
  const engineMenu = (selector, select = false) => page.evaluate(([chosen, selectFirst]) => {
    const element = document.querySelector(chosen);
    if (selectFirst) window.getSelection().selectAllChildren(element);
    const box = element.getBoundingClientRect();
    const event = new MouseEvent('contextmenu', {
      bubbles: true, cancelable: true, button: 2, clientX: box.left + 2, clientY: box.top + box.height / 2,
    });
    element.dispatchEvent(event);
    window.getSelection().removeAllRanges();
    return !event.defaultPrevented;
  }, [selector, select]);
  // [what is right-clicked, select its text first, the engine's menu shows]
  const cases = [
    ['body', false, false],
    ['.header-title', false, false],
    ['#cards-container [data-name="Tom"]', false, false],
    ['#cards-container [data-name="Tom"] .card-title', true, false],
    ['#refresh-btn', false, false],
    ['#search-field', false, true],
    ['.header-title span', true, true],
  ];
  for (const [selector, select, shows] of cases) {
    assert.equal(await engineMenu(selector, select), shows, selector);
  }
  await page.click('#cards-container [data-name="Vera"]');
  await page.click('#edit-prompt-btn');
  assert.equal(await engineMenu('#edit-prompt-text'), true);
  assert.equal(await engineMenu('#edit-prompt-modal .modal-title'), false);
  assert.equal(await menu(page), null);
});

test('F5 and Ctrl+R refresh the library and keep the item page; the page is not loaded again', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  await page.evaluate(() => { window.notReloaded = true; });
  await page.click('#cards-container [data-name="Vera"]');
  for (const [index, key] of ['F5', 'Control+r', 'Control+Shift+R'].entries()) {
    await page.keyboard.press(key);
    await callsOf(opened, 'scan_structure', index + 2);
    await settle(page);
    assert.equal(await page.evaluate(() => window.notReloaded), true, key);
    assert.equal(await visible(page, '#detail-view'), true, key);
    assert.equal(await page.textContent('#detail-title'), 'Vera', key);
  }
  // The grid keeps its tab and its place.
  await page.setViewportSize({ width: 800, height: 400 });
  await page.click('.back-btn');
  await page.evaluate(() => window.scrollTo(0, 300));
  await page.keyboard.press('F5');
  await callsOf(opened, 'scan_structure', 5);
  await settle(page);
  assert.equal(await page.evaluate(() => window.scrollY), 300);
  assert.deepEqual((await cardNames(page)).slice(0, 2), ['Vera', 'Tom']);
});

test('cards and tiles: one Tab stop each grid, arrows by row and column, Enter opens', async (t) => {
  const { page } = await open(t);
  const columns = await page.evaluate(() =>
    getComputedStyle(document.querySelector('#cards-container .virtual-row')).gridTemplateColumns.split(' ').length);
  assert.ok(columns >= 3, `columns: ${columns}`);
  // Into the grid from the control before it (the tab's sort choice): its first card.
  await page.focus('#sort-select');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'Vera');
  const order = [...names, 'add'];
  // [key, the card's index in the list afterwards]
  const moves = [
    ['ArrowRight', 1], ['ArrowDown', 1 + columns], ['ArrowLeft', columns], ['ArrowUp', 0], ['ArrowUp', 0],
    ['ArrowLeft', 0], ['End', order.length - 1], ['ArrowRight', order.length - 1], ['Home', 0],
    ['ArrowDown', columns], ['ArrowDown', 2 * columns],
  ];
  for (const [key, index] of moves) {
    await page.keyboard.press(key);
    assert.equal(await focused(page), order[index], `${key} → ${order[index]}`);
  }
  // The focus ring shows on the card reached by the keyboard.
  assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid');
  // Shift+Tab leaves the grid at once (no card is a stop of its own); Tab comes back to the
  // card left.
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'sort-select');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), order[2 * columns]);

  // Enter opens the item; its gallery's tiles the same way, Enter opens the lightbox there.
  await page.keyboard.press('Home');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#detail-title'), 'Vera');
  await page.focus('#angles-gallery');
  assert.equal(await focused(page), '0');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await page.locator('#lightbox.active').waitFor();
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), angles[2]);
  // Arrows now move the lightbox, not the gallery's focus behind it.
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), angles[3]);
  assert.equal(await focused(page), '2');
  // Filtered out cards are passed over: a search leaves Vera and Ida.
  await page.keyboard.press('Escape');
  await page.click('.back-btn');
  await page.fill('#search-field', 'a');
  const shownNames = (await cardNames(page)).filter((name) => typeof name === 'string');
  await page.focus('#cards-container');
  const walked = [await focused(page)];
  for (let i = 1; i < shownNames.length; i += 1) {
    await page.keyboard.press('ArrowRight');
    walked.push(await focused(page));
  }
  assert.deepEqual(walked, shownNames);
});

test('Enter goes on from the name, Ctrl+Enter creates or saves; Enter in a prompt is a new line', async (t) => {
  const opened = await open(t, {
    create_person: ok(null), create_location: ok(null), create_project: ok(null), update_prompt: ok(null),
  });
  const { page } = opened;
  // The new-character dialog: Enter in the name goes to the prompt; there Enter is a line break.
  await page.click('#cards-container [data-action="add"]');
  await page.keyboard.type('Nova');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'person-prompt');
  await page.keyboard.type('one');
  await page.keyboard.press('Enter');
  await page.keyboard.type('two');
  await page.keyboard.press('Control+Enter');
  assert.deepEqual((await callsOf(opened, 'create_person'))[0].args, { name: 'Nova', shortPrompt: 'one\ntwo' });
  await page.locator('#person-modal:not(.active)').waitFor({ state: 'attached' });

  // A location from its name field at once; a project from its title (its last text field).
  await page.click('[data-tab="orte"]');
  await page.click('#cards-container [data-action="add"]');
  await page.keyboard.type('Mole');
  await page.keyboard.press('Control+Enter');
  assert.deepEqual((await callsOf(opened, 'create_location'))[0].args, { name: 'Mole', shortPrompt: '' });
  await page.click('[data-tab="projekte"]');
  await page.click('#cards-container [data-action="add"]');
  await page.keyboard.type('Third');
  await page.keyboard.press('Enter');
  assert.deepEqual((await callsOf(opened, 'create_project'))[0].args, { name: 'Third', personen: [], orte: [] });

  // The prompt editor saves with Ctrl+Enter only.
  await page.click('[data-tab="personen"]');
  await page.click('#cards-container [data-name="Tom"]');
  await page.click('#edit-prompt-btn');
  await page.keyboard.press('Enter');
  await page.keyboard.type('more');
  assert.deepEqual((await opened.calls()).filter((call) => call.command === 'update_prompt'), []);
  await page.keyboard.press('Control+Enter');
  assert.deepEqual((await callsOf(opened, 'update_prompt'))[0].args,
    { itemType: 'personen', itemName: 'Tom', shortPrompt: 'Tom prompt\nmore' });
  await page.locator('#edit-prompt-modal:not(.active)').waitFor({ state: 'attached' });
  assert.equal(await page.textContent('#detail-prompt'), 'Tom prompt\nmore');
  // A refusal before the host: the dialog stays, as with its button.
  await page.click('[data-tab="personen"]');
  await page.click('#cards-container [data-action="add"]');
  await page.keyboard.type('Vera');
  await page.keyboard.press('Control+Enter');
  await settle(page);
  assert.deepEqual(opened.alerts, ['A character with this name already exists']);
  assert.equal(await visible(page, '#person-modal.active'), true);
  assert.equal((await callsOf(opened, 'create_person')).length, 1);
});

test('the lightbox shows no arrow before the first picture and none after the last', async (t) => {
  const { page } = await open(t);
  await page.click('#cards-container [data-name="Vera"]');
  // Whether each arrow takes part in the lightbox's drawing (the lightbox itself may still be
  // fading in).
  const arrows = () => page.evaluate(() => ['lightbox-prev', 'lightbox-next']
    .map((id) => getComputedStyle(document.getElementById(id)).display !== 'none'));
  // [tile opened, then keys, arrows shown (previous, next)]
  const cases = [
    [0, [], [false, true]],
    [6, [], [true, false]],
    [3, [], [true, true]],
    [1, ['ArrowLeft'], [false, true]],
    [5, ['ArrowRight'], [true, false]],
    [6, ['ArrowRight', 'ArrowLeft'], [true, true]],
  ];
  for (const [index, keys, shown] of cases) {
    await page.click(`#angles-gallery .gallery-item[data-index="${index}"]`);
    for (const key of keys) await page.keyboard.press(key);
    assert.deepEqual(await arrows(page), shown, `${index} ${keys}`);
    await page.keyboard.press('Escape');
  }
});

test('the export dialog checks its fields as they are typed and says why Export waits', async (t) => {
  const opened = await open(t, { export_training_set: ok({ pictures: 7, folder: '/sets/10_vera' }) });
  const { page } = opened;
  await page.click('#cards-container [data-name="Vera"]');
  await page.click('#export-training-set-btn');
  await page.locator('#training-set-modal.active').waitFor();
  const state = () => page.evaluate(() => ({
    export: !document.getElementById('training-export-btn').disabled,
    problems: ['training-trigger', 'training-repeats', 'training-folder']
      .map((id) => document.getElementById(`${id}-problem`))
      .map((note) => (note.checkVisibility() ? note.textContent : '')),
  }));
  const fine = { trigger: 'vera', repeats: '10', folder: '/sets' };
  // [fields changed from the fine ones, the problems under trigger, repeats, folder]
  const cases = [
    [{}, ['', '', '']],
    [{ repeats: '0' }, ['', 'Enter a whole number from 1 to 1000', '']],
    [{ repeats: '1001' }, ['', 'Enter a whole number from 1 to 1000', '']],
    [{ repeats: '2.5' }, ['', 'Enter a whole number from 1 to 1000', '']],
    [{ repeats: '' }, ['', 'Enter a whole number from 1 to 1000', '']],
    [{ repeats: '1000' }, ['', '', '']],
    [{ trigger: '  ' }, ['Enter a trigger word', '', '']],
    [{ trigger: 'a/b' }, ['A trigger word cannot hold "/" or a line break, nor be only dots', '', '']],
    [{ trigger: '..' }, ['A trigger word cannot hold "/" or a line break, nor be only dots', '', '']],
    [{ trigger: '.v.' }, ['', '', '']],
    [{ folder: '' }, ['', '', 'Choose a target folder']],
    [{ folder: 'sets' }, ['', '', 'Enter the full path of a folder, beginning with "/"']],
    [{ trigger: '', repeats: '0', folder: '' },
      ['Enter a trigger word', 'Enter a whole number from 1 to 1000', 'Choose a target folder']],
  ];
  for (const [changed, problems] of cases) {
    const fields = { ...fine, ...changed };
    await page.fill('#training-trigger', fields.trigger);
    await page.fill('#training-repeats', fields.repeats);
    await page.fill('#training-folder', fields.folder);
    assert.deepEqual(await state(), { export: problems.every((problem) => problem === ''), problems }, JSON.stringify(changed));
  }
  // Only what passes reaches the host.
  await page.fill('#training-trigger', 'vera');
  await page.fill('#training-repeats', '3');
  await page.fill('#training-folder', '/sets');
  await page.click('#training-export-btn');
  assert.equal((await callsOf(opened, 'export_training_set')).length, 1);
  assert.deepEqual(opened.alerts, []);

  // German.
  const german = await open(t, {}, { language: 'de' });
  await german.page.click('#cards-container [data-name="Vera"]');
  await german.page.click('#export-training-set-btn');
  await german.page.fill('#training-repeats', '0');
  assert.deepEqual(await german.page.evaluate(() =>
    ['training-repeats', 'training-folder'].map((id) => document.getElementById(`${id}-problem`).textContent)),
  ['Bitte eine ganze Zahl von 1 bis 1000 eingeben', 'Bitte einen Zielordner waehlen']);
});
