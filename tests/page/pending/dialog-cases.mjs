// Page test cases waiting for the create and edit dialogs: each belongs in the test file
// named above it once the dialogs work. Not run by ctest (only *.test.mjs files are).

// from tests/page/sample-library.test.mjs
test('a character created in the sample library is still there when the sample library is taken again', async (t) => {
  const { page, alerts } = await open(t);
  await createCharacter(page, 'Mira', 'Rote Jacke');
  assert.deepEqual(await cardNames(page), ['Vicki', 'Arko', 'Mira', { add: 'New Character' }]);

  // Without the bridge, choosing a folder takes the sample library again.
  await page.click('#settings-btn');
  await page.click('#change-folder-btn');
  await page.locator('#settings-modal.active').waitFor();
  assert.equal(alerts.some((text) => text.startsWith('Demo mode: ')), true);
  await page.keyboard.press('Escape');
  const [, , mira] = await cards(page);
  assert.deepEqual([mira.name, mira.excerpt], ['Mira', 'Rote Jacke...']);
});


// from tests/page/start-up.test.mjs
test('a character created on the sample library is still in it after a real library and a failed rescan', async (t) => {
  const opened = await open(t, {
    get_root_folder: fail('bridge not ready'),
    create_person: ok(null),
    select_root_folder: ok('/home/u/lib'),
    scan_structure: ok(library),
  });
  const { page } = opened;
  await page.click('#cards-container [data-action="add"]');
  await page.fill('#person-name', 'Mira');
  await page.fill('#person-prompt', 'Rote Jacke');
  await page.click('#create-person-btn');
  await page.locator('#person-modal:not(.active)').waitFor({ state: 'attached' });
  assert.deepEqual((await callsOf(opened, 'create_person'))[0].args, { name: 'Mira', shortPrompt: 'Rote Jacke' });
  assert.deepEqual(await cardNames(page), ['Vicki', 'Arko', 'Mira', { add: 'New Character' }]);

  // Another root folder: its library replaces the sample one.
  await page.click('#settings-btn');
  await page.click('#change-folder-btn');
  await callsOf(opened, 'scan_structure');
  await page.locator('#settings-modal.active').waitFor();
  assert.equal((await page.textContent('#current-folder-path')).trim(), '/home/u/lib');
  await page.keyboard.press('Escape');
  assert.deepEqual(await cardNames(page), ['Lena', { add: 'New Character' }]);

  // The rescan fails: the sample library comes back with Mira in it.
  await opened.answer('scan_structure', fail(scanError));
  await page.click('#refresh-btn');
  await callsOf(opened, 'scan_structure', 2);
  await settle(page);
  assert.deepEqual(await cardNames(page), ['Vicki', 'Arko', 'Mira', { add: 'New Character' }]);
  assert.equal(await settingsFolder(page), '/dummy/path');
  assert.equal(consoleHas(opened, scanError), true);
  assert.deepEqual(opened.alerts, []);
});

// from tests/page/views.test.mjs
test('Back shows the grid as last drawn; a tab click redraws it', async (t) => {
  const opened = await open(t, { update_prompt: ok(null) });
  const { page } = opened;
  await cardOf(page, 'Vera').click();
  await page.click('#edit-prompt-btn');
  await page.fill('#edit-prompt-text', '  Kurzes Haar  ');
  await page.click('#save-prompt-btn');
  await page.locator('#edit-prompt-modal:not(.active)').waitFor({ state: 'attached' });
  assert.deepEqual((await callsOf(opened, 'update_prompt'))[0].args,
    { itemType: 'personen', itemName: 'Vera', shortPrompt: 'Kurzes Haar' });
  assert.equal(await page.textContent('#detail-prompt'), 'Kurzes Haar');

  await page.click('#detail-view .back-btn');
  assert.equal((await cards(page))[0].excerpt, 'Rotes Haar...');
  await page.click('[data-tab="personen"]');
  assert.equal((await cards(page))[0].excerpt, 'Kurzes Haar...');
});


// from tests/page/views.test.mjs
test('a creation the host refuses is only logged; a prompt it cannot save shows its text', async (t) => {
  const hostError = 'Input/output error (os error 5)';
  const opened = await open(t, { create_person: fail(hostError), update_prompt: fail(hostError) });
  const { page } = opened;

  // A creation the host refused still shows its card; only the console tells.
  await page.click('#cards-container [data-action="add"]');
  await page.fill('#person-name', 'Nova');
  await page.click('#create-person-btn');
  await callsOf(opened, 'create_person');
  await settle(page);
  assert.deepEqual(opened.alerts, []);
  assert.equal(consoleHas(opened, hostError), true);
  assert.deepEqual((await cardNames(page)).slice(-2), ['Nova', { add: 'New Character' }]);

  // A prompt the host could not save: a message, and the page keeps the old prompt.
  await cardOf(page, 'Vera').click();
  await page.click('#edit-prompt-btn');
  await page.fill('#edit-prompt-text', 'Kurzes Haar');
  await page.click('#save-prompt-btn');
  await callsOf(opened, 'update_prompt');
  await settle(page);
  assert.deepEqual(opened.alerts, [`Error saving: ${hostError}`]);
  assert.equal(await page.textContent('#detail-prompt'), 'Rotes Haar');
  assert.equal(await visible(page, '#edit-prompt-modal.active'), true);
});

