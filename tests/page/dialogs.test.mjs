// The create and edit dialogs, the prompt's copy button and the lightbox's reveal button, with
// a stand-in bridge for host failures a real disk cannot produce, and on the sample library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ok, fail, later, cards, cardNames, settle, visible, callsOf, pageLogs, settingsFolder, browserForFile,
  assetUnder, item,
} from './harness.mjs';

const browser = browserForFile();

const root = '/home/u/lib';
const asset = assetUnder(root);
const project = (name, personen, orte) => ({ name, personen, orte, shots: [], videos: [] });
const library = {
  personen: [item('Vera', 'Rotes Haar'), item('Tom', '')],
  orte: [item('Hafen', '', {
    angles: ['a.png', 'b.png', 'c.png'].map((file) => asset(`Locations/Hafen/Angles/${file}`)),
  })],
  projekte: [project('Pilot', ['Vera', 'Gone'], ['Hafen']), project('Sequel', [], [])],
};
const hostError = 'Input/output error (os error 5)';
const scanError = 'Permission denied (os error 13)';

async function open(t, answers = {}, { bridge = true } = {}) {
  const opened = await browser.open(bridge
    ? { bridge: { get_root_folder: ok(root), scan_structure: ok(library), ...answers } }
    : {});
  t.after(() => opened.close());
  return opened;
}

const cardOf = (page, name) => page.locator(`#cards-container [data-name="${name}"]`);
const active = (page, id) => visible(page, `#${id}.active`);

async function newCharacter(page, name, prompt = '') {
  await page.click('#cards-container [data-action="add"]');
  await page.fill('#person-name', name);
  await page.fill('#person-prompt', prompt);
  await page.click('#create-person-btn');
  await settle(page);
}

test('names are checked before the host is asked: empty, taken, unusable as a folder', async (t) => {
  const opened = await open(t, { create_person: ok(null), create_project: ok(null) });
  const { page } = opened;
  const cases = [
    ['', 'Please enter a name'],
    ['    ', 'Please enter a name'],
    ['Vera', 'A character with this name already exists'],
    ['  Vera ', 'A character with this name already exists'],
    ...['.', '..', 'a/b', '.hidden', '_draft'].map((name) =>
      [name, 'This name cannot be used as a folder name (no "/", not "." or "..", not starting with "." or "_")']),
  ];
  for (const [name, message] of cases) {
    opened.alerts.length = 0;
    await newCharacter(page, name);
    assert.deepEqual(opened.alerts, [message], JSON.stringify(name));
    assert.equal(await active(page, 'person-modal'), true);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(await opened.calls().then((calls) => calls.filter((c) => c.command === 'create_person')), []);

  // Another case of the same letters is another name; white space at the ends goes.
  opened.alerts.length = 0;
  await page.keyboard.press('Escape');
  await newCharacter(page, ' vera ', '  Kurz  ');
  assert.deepEqual((await callsOf(opened, 'create_person'))[0].args, { name: 'vera', shortPrompt: 'Kurz' });
  assert.equal(await active(page, 'person-modal'), false);
  assert.deepEqual(await cardNames(page), ['Vera', 'Tom', 'vera', { add: 'New Character' }]);

  // Enter in the name field creates nothing.
  await page.click('#cards-container [data-action="add"]');
  await page.fill('#person-name', 'Enter');
  await page.press('#person-name', 'Enter');
  await settle(page);
  assert.equal((await callsOf(opened, 'create_person')).length, 1);
  await page.keyboard.press('Escape');

  // A project title: empty and taken refused; unusable too.
  await page.click('[data-tab="projekte"]');
  for (const [title, message] of [['  ', 'Please enter a title'], ['Pilot', 'A project with this name already exists']]) {
    opened.alerts.length = 0;
    await page.click('#cards-container [data-action="add"]');
    await page.fill('#project-name', title);
    await page.click('#create-project-btn');
    await settle(page);
    assert.deepEqual(opened.alerts, [message]);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(opened.errors, []);
});

test('each dialog takes the typing as it opens; Tab goes round inside it; Escape gives the focus back', async (t) => {
  const { page, errors } = await open(t);
  const add = '#cards-container [data-action="add"]';
  // [tab, item page (or none), opener, dialog, first field, typed, the field's value then]
  const roads = [
    ['personen', null, add, 'person-modal', 'person-name', 'Mira Stern', 'Mira Stern'],
    ['orte', null, add, 'location-modal', 'location-name', 'Mole', 'Mole'],
    ['projekte', null, add, 'project-modal', 'project-name', 'Third', 'Third'],
    // Texts already there get the typing at their end.
    ['projekte', 'Pilot', '#edit-project-persons-btn', 'project-modal', 'project-name', ' Zwei', 'Pilot Zwei'],
    ['personen', 'Vera', '#edit-prompt-btn', 'edit-prompt-modal', 'edit-prompt-text', ', kurz', 'Rotes Haar, kurz'],
    ['personen', null, '#settings-btn', 'settings-modal', 'settings-language-select', null, 'en'],
  ];
  // Where the focus is, as a position among the dialog's controls (-1: outside them).
  const position = (dialog) => page.evaluate((id) => {
    const controls = [...document.getElementById(id).querySelectorAll('button, input, select, textarea')]
      .filter((control) => !control.disabled && control.getClientRects().length > 0);
    return { at: controls.indexOf(document.activeElement), of: controls.length };
  }, dialog);
  const focusedId = () => page.evaluate(() => (document.activeElement.dataset.action === 'add'
    ? 'new-item card' : document.activeElement.id || document.activeElement.tagName));

  for (const [tab, item, opener, dialog, field, typed, value] of roads) {
    const road = `${dialog} from ${opener}`;
    await page.click(`[data-tab="${tab}"]`);
    if (item) await cardOf(page, item).click();
    await page.click(opener);
    if (typed) await page.keyboard.type(typed);
    assert.equal(await focusedId(), field, road);
    assert.equal(await page.inputValue(`#${field}`), value, road);

    const { at: first, of: count } = await position(dialog);
    for (const [key, step] of [['Tab', 1], ['Shift+Tab', -1]]) {
      for (let press = 1; press <= count + 1; press += 1) {
        await page.keyboard.press(key);
        assert.equal((await position(dialog)).at, (((first + step * press) % count) + count) % count,
                     `${road}: ${key} × ${press}`);
      }
      await page.focus(`#${field}`);
    }

    await page.keyboard.press('Escape');
    assert.equal(await active(page, dialog), false, road);
    // The focus goes back to what opened the dialog, the new-item card too.
    assert.equal(await focusedId(), opener === add ? 'new-item card' : opener.slice(1), road);
  }
  assert.deepEqual(errors, []);
});

test('a creation the host refuses is shown, keeps the dialog open and adds no card', async (t) => {
  const opened = await open(t, {
    create_person: fail(hostError), create_location: fail(hostError), create_project: fail(hostError),
  });
  const { page } = opened;
  const roads = [
    ['personen', 'person', async () => {
      await page.fill('#person-name', 'Nova');
      await page.click('#create-person-btn');
    }],
    ['orte', 'location', async () => {
      await page.fill('#location-name', 'Mole');
      await page.click('#create-location-btn');
    }],
    ['projekte', 'project', async () => {
      await page.fill('#project-name', 'Third');
      await page.click('#create-project-btn');
    }],
  ];
  for (const [tab, prefix, fillAndCreate] of roads) {
    await page.click(`[data-tab="${tab}"]`);
    const before = await cardNames(page);
    opened.alerts.length = 0;
    await page.click('#cards-container [data-action="add"]');
    await fillAndCreate();
    await settle(page);
    assert.deepEqual(opened.alerts, [`Error saving: ${hostError}`], tab);
    assert.equal(await active(page, `${prefix}-modal`), true, tab);
    assert.deepEqual(await cardNames(page), before, tab);
    assert.equal(await page.isEnabled(`#create-${prefix}-btn`), true, tab);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(pageLogs(opened), []);
});

test('Create is disabled while the host works, so two clicks make one item', async (t) => {
  const opened = await open(t, { create_person: later(300, ok(null)) });
  const { page } = opened;
  await page.click('#cards-container [data-action="add"]');
  await page.fill('#person-name', 'Mira');
  await page.click('#create-person-btn');
  assert.equal(await page.isDisabled('#create-person-btn'), true);
  await page.locator('#create-person-btn').click({ force: true }).catch(() => {});
  await page.locator('#person-modal:not(.active)').waitFor({ state: 'attached' });
  assert.equal((await callsOf(opened, 'create_person')).length, 1);
  assert.deepEqual(await cardNames(page), ['Vera', 'Tom', 'Mira', { add: 'New Character' }]);
  assert.equal(await page.isEnabled('#create-person-btn'), true);
});

test('the project dialog creates and edits: boxes in list order, a rename the host did', async (t) => {
  const opened = await open(t, { create_project: ok(null), update_project: ok(null) });
  const { page } = opened;
  await page.click('[data-tab="projekte"]');
  await page.click('#cards-container [data-action="add"]');
  assert.equal(await page.textContent('#project-modal-title'), 'New Project');
  assert.equal(await page.textContent('#create-project-btn'), 'Create');
  assert.deepEqual(await page.locator('#project-persons-checkboxes input').evaluateAll(
    (boxes) => boxes.map((box) => [box.value, box.checked])), [['Vera', false], ['Tom', false]]);
  await page.fill('#project-name', ' Third ');
  await page.check('#project-persons-checkboxes input[value="Tom"]');
  await page.check('#project-locations-checkboxes input[value="Hafen"]');
  await page.click('#create-project-btn');
  await page.locator('#project-modal:not(.active)').waitFor({ state: 'attached' });
  assert.deepEqual((await callsOf(opened, 'create_project'))[0].args,
    { name: 'Third', personen: ['Tom'], orte: ['Hafen'] });
  assert.deepEqual(await cardNames(page), ['Pilot', 'Sequel', 'Third', { add: 'New Project' }]);

  // Editing: "Gone" has no box and is dropped; the title may be another project's.
  await cardOf(page, 'Pilot').click();
  await page.click('#edit-project-persons-btn');
  assert.equal(await page.textContent('#project-modal-title'), 'Edit Project');
  assert.equal(await page.textContent('#create-project-btn'), 'Save');
  assert.equal(await page.inputValue('#project-name'), 'Pilot');
  assert.deepEqual(await page.locator('#project-persons-checkboxes input:checked').evaluateAll(
    (boxes) => boxes.map((box) => box.value)), ['Vera']);
  await page.fill('#project-name', 'Pilot Zwei');
  await page.click('#create-project-btn');
  await page.locator('#project-modal:not(.active)').waitFor({ state: 'attached' });
  assert.deepEqual((await callsOf(opened, 'update_project'))[0].args,
    { oldName: 'Pilot', name: 'Pilot Zwei', personen: ['Vera'], orte: ['Hafen'], folder: 'Pilot' });
  assert.equal(await page.textContent('#project-detail-title'), 'Pilot Zwei');

  // Back shows the card under its new title, and it leads to the project.
  await page.click('#project-detail-view .back-btn');
  assert.deepEqual((await cardNames(page))[0], 'Pilot Zwei');
  await cardOf(page, 'Pilot Zwei').click();
  assert.equal(await page.textContent('#project-detail-title'), 'Pilot Zwei');
});

test('a rename or prompt the host could not save changes nothing and says why', async (t) => {
  const opened = await open(t, { update_project: fail(hostError), update_prompt: fail(hostError) });
  const { page } = opened;
  await page.click('[data-tab="projekte"]');
  await cardOf(page, 'Pilot').click();
  await page.click('#edit-project-locations-btn');
  await page.fill('#project-name', 'Pilot Zwei');
  await page.click('#create-project-btn');
  await callsOf(opened, 'update_project');
  await settle(page);
  assert.deepEqual(opened.alerts, [`Error saving: ${hostError}`]);
  assert.equal(await active(page, 'project-modal'), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#project-detail-title'), 'Pilot');
  await page.click('[data-tab="projekte"]');
  assert.deepEqual((await cardNames(page))[0], 'Pilot');

  opened.alerts.length = 0;
  await page.click('[data-tab="personen"]');
  await cardOf(page, 'Vera').click();
  await page.click('#edit-prompt-btn');
  await page.fill('#edit-prompt-text', 'Kurzes Haar');
  await page.click('#save-prompt-btn');
  await callsOf(opened, 'update_prompt');
  await settle(page);
  assert.deepEqual(opened.alerts, [`Error saving: ${hostError}`]);
  assert.equal(await page.textContent('#detail-prompt'), 'Rotes Haar');
  assert.equal(await active(page, 'edit-prompt-modal'), true);
});

test('a saved prompt shows on its page; Back shows the grid as last drawn', async (t) => {
  const opened = await open(t, { update_prompt: ok(null) });
  const { page } = opened;
  await cardOf(page, 'Vera').click();
  await page.click('#edit-prompt-btn');
  assert.equal(await page.inputValue('#edit-prompt-text'), 'Rotes Haar');
  await page.fill('#edit-prompt-text', '  Kurzes Haar\nzweite Zeile  ');
  await page.click('#save-prompt-btn');
  await page.locator('#edit-prompt-modal:not(.active)').waitFor({ state: 'attached' });
  assert.deepEqual((await callsOf(opened, 'update_prompt'))[0].args,
    { itemType: 'personen', itemName: 'Vera', shortPrompt: 'Kurzes Haar\nzweite Zeile' });
  assert.equal(await page.textContent('#detail-prompt'), 'Kurzes Haar\nzweite Zeile');

  await page.click('#detail-view .back-btn');
  assert.equal((await cards(page))[0].excerpt, 'Rotes Haar');
  await page.click('[data-tab="personen"]');
  assert.equal((await cards(page))[0].excerpt, 'Kurzes Haar\nzweite Zeile');

  // A prompt of spaces becomes empty; the box shows the note, and Copy does nothing.
  await cardOf(page, 'Vera').click();
  await page.click('#edit-prompt-btn');
  await page.fill('#edit-prompt-text', '   ');
  await page.click('#save-prompt-btn');
  await callsOf(opened, 'update_prompt', 2);
  await settle(page);
  assert.equal(await page.textContent('#detail-prompt'), 'No short prompt available');
  await page.click('#copy-prompt-btn');
  await settle(page);
  assert.equal(await page.textContent('#copy-prompt-btn'), 'Copy');
});

test('a prompt the clipboard does not take says so, and the button does not claim it copied', async (t) => {
  const opened = await open(t);
  const { page } = opened;
  await cardOf(page, 'Vera').click();
  // A clipboard that refuses every way in.
  await page.evaluate(() => {
    document.execCommand = () => false;
    navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
  });
  await page.click('#copy-prompt-btn');
  await settle(page);
  assert.deepEqual(opened.alerts, ['Error copying to the clipboard']);
  assert.equal(await page.textContent('#copy-prompt-btn'), 'Copy');
});

test('Reveal hands the host the shown picture; a failure says so and the lightbox stays', async (t) => {
  const path = `${root}/Locations/Hafen/Angles/b.png`;
  const opened = await open(t, { reveal_in_finder: fail(hostError) });
  const { page } = opened;
  await page.click('[data-tab="orte"]');
  await cardOf(page, 'Hafen').click();
  await page.click('#angles-gallery .gallery-item[data-index="1"]');
  assert.equal(await page.getAttribute('#lightbox-image', 'src'), library.orte[0].angles[1]);
  opened.alerts.length = 0;
  await page.click('#lightbox-reveal');
  await callsOf(opened, 'reveal_in_finder');
  await settle(page);
  const calls = await opened.calls();
  // The path is the one the picture's URL names, read in the page.
  assert.deepEqual(calls.filter((c) => c.command === 'get_file_path'), []);
  assert.deepEqual(calls.find((c) => c.command === 'reveal_in_finder').args, { path });
  assert.deepEqual(opened.alerts, [`Error revealing file: ${hostError}`]);
  assert.equal(await active(page, 'lightbox'), true);
});

test('a character created in the sample library is still there when the sample library is taken again', async (t) => {
  const opened = await open(t, {}, { bridge: false });
  const { page, alerts } = opened;
  await newCharacter(page, 'Mira', 'Rote Jacke');
  assert.deepEqual(await cardNames(page), ['Vicki', 'Arko', 'Mira', { add: 'New Character' }]);

  // Without the bridge, choosing a folder takes the sample library again.
  await page.click('#settings-btn');
  await page.click('#change-folder-btn');
  await page.locator('#settings-modal.active').waitFor();
  assert.equal(alerts.some((text) => text.startsWith('Demo mode: ')), true);
  await page.keyboard.press('Escape');
  const [, , mira] = await cards(page);
  assert.deepEqual([mira.name, mira.excerpt], ['Mira', 'Rote Jacke']);
});

test('a character created on the sample library is still in it after a real library and a failed rescan', async (t) => {
  const real = { personen: [item('Lena', 'Blaue Jacke')], orte: [], projekte: [] };
  const opened = await open(t, {
    get_root_folder: fail('bridge not ready'),
    create_person: ok(null),
    select_root_folder: ok(root),
    scan_structure: ok(real),
  });
  const { page } = opened;
  // The sample library is the page's own: nothing is sent, and the page says so.
  await newCharacter(page, 'Mira', 'Rote Jacke');
  await page.locator('#person-modal:not(.active)').waitFor({ state: 'attached' });
  assert.deepEqual(opened.alerts, ['This is sample data: nothing is opened or written on disk.']);
  assert.deepEqual((await opened.calls()).map((call) => call.command), ['get_root_folder']);
  assert.deepEqual(await cardNames(page), ['Vicki', 'Arko', 'Mira', { add: 'New Character' }]);
  opened.alerts.length = 0;

  // Another root folder: its library replaces the sample one.
  await page.click('#settings-btn');
  await page.click('#change-folder-btn');
  await callsOf(opened, 'scan_structure');
  await page.locator('#settings-modal.active').waitFor();
  assert.equal((await page.textContent('#current-folder-path')).trim(), root);
  await page.keyboard.press('Escape');
  assert.deepEqual(await cardNames(page), ['Lena', { add: 'New Character' }]);

  // The rescan fails (the root looked up again is found): the sample library comes back with
  // Mira in it.
  await opened.answer('get_root_folder', ok(root));
  await opened.answer('scan_structure', fail(scanError));
  await page.click('#refresh-btn');
  await callsOf(opened, 'scan_structure', 2);
  await settle(page);
  assert.deepEqual(await cardNames(page), ['Vicki', 'Arko', 'Mira', { add: 'New Character' }]);
  assert.equal(await settingsFolder(page), '/dummy/path');
  assert.deepEqual(pageLogs(opened), []);
  assert.deepEqual(opened.alerts, []);
});
