// Every text the page shows can be read: in each view, every visible text node, button
// caption, field text and placeholder is measured against what it is actually drawn on, from
// the computed styles, and must reach WCAG 2.1 AA contrast (4.5:1; 3:1 for large text). The
// same again for each control of the view while the pointer rests on it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, fail, settle, visible, browserForFile, item } from './harness.mjs';

const browser = browserForFile();

// Pictures the page shows, drawn from the palette's far ends so that nothing passes by luck.
const picture = (fill) => `data:image/svg+xml,${encodeURIComponent(
  `<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600"><rect width="800" height="600" fill="${fill}"/></svg>`)}`;
const library = {
  personen: [
    item('Vera', 'Rotes Haar, gruene Augen, Sommersprossen und eine Jacke aus Leder', {
      heroImage: picture('#ffffff'),
      angles: [picture('#ffffff'), picture('#000000')],
    }),
    item('Tom', ''),
  ],
  orte: [item('Hafen', '')],
  projekte: [
    { name: 'Pilot', personen: ['Vera', 'Gone'], orte: ['Hafen'], shots: [picture('#fdb707')], videos: ['intro.mp4'] },
    { name: 'Leer', personen: [], orte: [], shots: [], videos: [] },
  ],
};

// Runs in the page: measures every text under `scope` (the whole body when null) and answers
// the failures and how many texts were measured.
function measureTexts(scopeSelector) {
  const scope = scopeSelector ? document.querySelector(scopeSelector) : document.body;

  const parse = (css) => {
    const match = /^rgba?\(([^)]+)\)$/.exec(css.trim());
    if (!match) throw new Error(`a colour this test cannot read: ${css}`);
    const [r, g, b, a = 1] = match[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  };
  // Source over destination; `alpha` already holds the opacity of the groups it is drawn in.
  const over = ([r, g, b], alpha, [br, bg, bb]) =>
    [r * alpha + br * (1 - alpha), g * alpha + bg * (1 - alpha), b * alpha + bb * (1 - alpha)];
  const channel = (value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  const ratio = (x, y) => {
    const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p);
    return (hi + 0.05) / (lo + 0.05);
  };
  const opacity = (element) => {
    let value = 1;
    for (let e = element; e; e = e.parentElement) value *= Number(getComputedStyle(e).opacity);
    return value;
  };
  const describe = (element) => element.tagName.toLowerCase() + (element.id ? `#${element.id}` : '') +
    [...element.classList].map((c) => `.${c}`).join('');
  const replaced = new Set(['IMG', 'VIDEO', 'CANVAS', 'IFRAME', 'OBJECT', 'EMBED', 'PICTURE']);
  const visibleElement = (element) =>
    element.checkVisibility({ opacityProperty: true, visibilityProperty: true, contentVisibilityAuto: false });
  const inViewport = (rect) => rect.right > 0 && rect.bottom > 0 &&
    rect.left < innerWidth && rect.top < innerHeight;

  // What lies beneath a text drawn by `element` at `rect`, bottom first. Hit testing gives what
  // is painted there, also boxes that are not ancestors (a picture under an arrow button); a
  // text off screen is scrolled into view first, and where it still cannot be reached (clipped
  // away) its ancestors are taken. Answers { covered } when something that does not hold the
  // text is on top of it (the page behind an open dialog, which cannot be used then).
  function layersUnder(element, where) {
    const ancestors = [];
    for (let e = element; e; e = e.parentElement) ancestors.push(e);
    let rect = where();
    if (!inViewport(rect)) {
      element.scrollIntoView({ block: 'center', inline: 'center' });
      rect = where();
    }
    if (!inViewport(rect)) return { layers: ancestors.reverse() };
    const x = Math.min(Math.max(rect.left + rect.width / 2, 0), innerWidth - 1);
    const y = Math.min(Math.max(rect.top + rect.height / 2, 0), innerHeight - 1);
    const stack = document.elementsFromPoint(x, y);
    const top = stack[0];
    if (top && !element.contains(top) && !top.contains(element)) return { covered: describe(top) };
    const from = stack.findIndex((e) => e === element || e.contains(element));
    const beneath = from < 0 ? [] : stack.slice(from);
    // Ancestors that hit testing passes by (pointer-events: none) still paint their background.
    const own = ancestors.filter((e) => !beneath.includes(e) && (beneath[0] ? beneath[0].contains(e) : true));
    return { layers: [...own, ...beneath].reverse() };
  }

  // The colours the text may be drawn on: one, or several where a gradient lies beneath.
  // Answers null when the text is on a picture, whose colours are anyone's; a picture that an
  // opaque box covers (the page under a dialog's white box) does not count.
  function backgrounds(element, layers) {
    let under = [[255, 255, 255]];
    let onPicture = false;
    for (const layer of layers) {
      const picture = layer !== element && !layer.contains(element) &&
        (replaced.has(layer.tagName) || layer instanceof SVGSVGElement);
      if (picture) {
        onPicture = true;
        continue;
      }
      const style = getComputedStyle(layer);
      const alpha = opacity(layer);
      const [r, g, b, a] = parse(style.backgroundColor);
      if (a * alpha === 1) onPicture = false;
      under = under.map((colour) => over([r, g, b], a * alpha, colour));
      const image = style.backgroundImage;
      if (image === 'none') continue;
      if (/url\(/.test(image)) {
        onPicture = true;
        continue;
      }
      // A gradient: every colour it passes through counts, the worst decides.
      const stops = image.match(/rgba?\([^)]*\)/g) ?? [];
      under = under.flatMap((colour) => stops.map((stop) => {
        const [sr, sg, sb, sa] = parse(stop);
        return over([sr, sg, sb], sa * alpha, colour);
      }));
    }
    return onPicture ? null : under;
  }

  const failures = [];
  let measured = 0;
  let onPictures = 0;
  const scrolledTo = { x: scrollX, y: scrollY };

  // `where` answers the text's box on screen as it is now.
  function check(element, text, style, where) {
    const found = layersUnder(element, where);
    if (found.covered) return;
    const under = backgrounds(element, found.layers);
    if (!under) {
      onPictures += 1;
      return;
    }
    const [r, g, b, a] = parse(style.color);
    const alpha = a * opacity(element);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (Number(style.fontWeight) >= 700 && size >= 18.66);
    const needed = large ? 3 : 4.5;
    const worst = Math.min(...under.map((colour) => ratio(over([r, g, b], alpha, colour), colour)));
    measured += 1;
    if (worst < needed) {
      failures.push(`${describe(element)} "${text.slice(0, 60)}": ${worst.toFixed(2)}:1 (needs ${needed}:1)`);
    }
  }

  // Emoji are drawn in the colours of their font, not in the text's colour.
  const emoji = /\p{Emoji_Presentation}/gu;
  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.data.replace(emoji, '').trim();
    const element = node.parentElement;
    if (!text || !element || !visibleElement(element)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const where = () => [...range.getClientRects()].find((r) => r.width > 0 && r.height > 0);
    if (!where()) continue;
    check(element, text, getComputedStyle(element), where);
  }

  // What fields show: their text, a select's chosen option, or the placeholder of an empty one.
  for (const field of scope.querySelectorAll('input, textarea, select')) {
    if (field.type === 'checkbox' || field.type === 'radio' || field.type === 'hidden') continue;
    const where = () => field.getBoundingClientRect();
    const rect = where();
    if (!visibleElement(field) || rect.width === 0 || rect.height === 0) continue;
    if (field.tagName === 'SELECT') {
      check(field, field.selectedOptions[0]?.label ?? '', getComputedStyle(field), where);
    } else if (field.value) {
      check(field, field.value, getComputedStyle(field), where);
    } else if (field.placeholder) {
      const style = getComputedStyle(field, '::placeholder');
      const [r, g, b, a] = parse(style.color);
      const faded = { color: `rgba(${r}, ${g}, ${b}, ${a * Number(style.opacity || 1)})`, fontSize: style.fontSize, fontWeight: style.fontWeight };
      check(field, `placeholder "${field.placeholder}"`, faded, where);
    }
  }
  scrollTo(scrolledTo.x, scrolledTo.y);
  return { failures, measured, onPictures };
}

// The controls of the view the pointer can rest on, each marked for the test; answers their
// selectors.
function markControls() {
  const candidates = document.querySelectorAll('button, select, [role="button"], .card, .tag, .gallery-item');
  const marked = [];
  for (const [index, control] of [...candidates].entries()) {
    const rect = control.getBoundingClientRect();
    if (!control.checkVisibility({ opacityProperty: true, visibilityProperty: true }) || rect.width === 0) continue;
    if (rect.bottom < 0 || rect.top > innerHeight) continue;
    const top = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
    if (!top || !(control === top || control.contains(top))) continue;
    control.dataset.contrastControl = String(index);
    marked.push(`[data-contrast-control="${index}"]`);
  }
  return marked;
}

// Measures the view as it is, then each of its controls hovered; answers every failure.
async function measureView(page, view) {
  const failures = [];
  const whole = await page.evaluate(measureTexts, null);
  assert.ok(whole.measured > 0, `${view}: no text measured`);
  failures.push(...whole.failures.map((failure) => `${view}: ${failure}`));
  for (const control of await page.evaluate(markControls)) {
    await page.hover(control, { force: true });
    const hovered = await page.evaluate(measureTexts, control);
    failures.push(...hovered.failures.map((failure) => `${view}, hovered: ${failure}`));
  }
  await page.mouse.move(0, 0);
  await page.evaluate(() => {
    for (const control of document.querySelectorAll('[data-contrast-control]')) delete control.dataset.contrastControl;
  });
  return failures;
}

async function open(t, bridge, options = {}) {
  const opened = await browser.open({ bridge, ...options });
  t.after(() => opened.close());
  const { page } = opened;
  await page.setViewportSize({ width: 1280, height: 900 });
  // The end of every transition is what is measured.
  await page.addStyleTag({
    content: '*, *::before, *::after { transition: none !important; animation: none !important; }',
  });
  return opened;
}

const report = (failures) => `texts below the contrast they need:\n  ${failures.join('\n  ')}`;

test('the welcome screen can be read', async (t) => {
  const { page } = await open(t, { get_root_folder: ok('') });
  assert.equal(await visible(page, '#welcome-screen'), true);
  const failures = await measureView(page, 'welcome');
  assert.deepEqual(failures, [], report(failures));
});

// What the lightbox's information panel shows for a picture with generation data.
const pictureInfo = {
  format: 'png', width: 1024, height: 1024, bytes: 1_234_567, generator: 'automatic1111',
  prompt: 'red hair, green eyes, freckles,\nleather jacket', negativePrompt: 'blurry', seed: '3141592653',
  model: 'base_v1', sampler: 'Euler a', steps: 30, cfgScale: 7,
  settings: [['Steps', '30'], ['Sampler', 'Euler a'], ['CFG scale', '7'], ['Seed', '3141592653']], chunks: [],
};

test('grids, item pages, dialogs and the lightbox can be read', async (t) => {
  const opened = await open(t, {
    get_root_folder: ok('/home/u/lib'), scan_structure: ok(library),
    get_file_path: ok('/home/u/lib/Characters/Vera/Angles/a.png'), read_image_info: ok(pictureInfo),
    export_training_set: ok({ pictures: 3, folder: '/home/u/sets/10_vera' }),
  });
  const { page } = opened;
  const card = (tab, name) => async () => {
    await page.click(`[data-tab="${tab}"]`);
    await page.click(`#cards-container [data-name="${name}"]`);
  };
  const dialog = (id, ...steps) => async () => {
    for (const step of steps) await step();
    await page.locator(`#${id}.active`).waitFor();
  };
  const click = (selector) => () => page.click(selector);
  const views = [
    ['characters grid', click('[data-tab="personen"]')],
    ['locations grid', click('[data-tab="orte"]')],
    ['projects grid', click('[data-tab="projekte"]')],
    ['character page', card('personen', 'Vera')],
    ['character page without prompt', card('personen', 'Tom')],
    ['location page', card('orte', 'Hafen')],
    ['project page', card('projekte', 'Pilot')],
    ['empty project page', card('projekte', 'Leer')],
    ['new character dialog', dialog('person-modal', click('[data-tab="personen"]'), click('#cards-container [data-action="add"]'))],
    ['new location dialog', dialog('location-modal', click('[data-tab="orte"]'), click('#cards-container [data-action="add"]'))],
    ['new project dialog', dialog('project-modal', click('[data-tab="projekte"]'), click('#cards-container [data-action="add"]'))],
    ['edit project dialog', dialog('project-modal', card('projekte', 'Pilot'), click('#edit-project-persons-btn'))],
    ['edit prompt dialog', dialog('edit-prompt-modal', card('personen', 'Vera'), click('#edit-prompt-btn'))],
    ['settings dialog', dialog('settings-modal', click('#settings-btn'))],
    ['training set dialog', dialog('training-set-modal', card('personen', 'Vera'), click('#export-training-set-btn'))],
    ['training set dialog when done', async () => {
      await dialog('training-set-modal', card('personen', 'Vera'), click('#export-training-set-btn'))();
      await page.fill('#training-folder', '/home/u/sets');
      await page.click('#training-export-btn');
      await page.locator('#training-done:not(.hidden)').waitFor();
    }],
    ['lightbox', async () => {
      await card('personen', 'Vera')();
      await page.click('#angles-gallery .gallery-item[data-index="0"]');
      await page.locator('#lightbox.active').waitFor();
    }],
    ['lightbox with its information panel', async () => {
      await card('personen', 'Vera')();
      await page.click('#angles-gallery .gallery-item[data-index="0"]');
      await page.keyboard.press('i');
      await page.locator('#lightbox-info [data-field="infoPrompt"]').waitFor();
    }],
    // The panel stays open for the next picture; this one cannot be read.
    ['information panel with a failure', async () => {
      await opened.answer('read_image_info', fail('Not a readable picture'));
      await card('personen', 'Vera')();
      await page.click('#angles-gallery .gallery-item[data-index="1"]');
      await page.locator('#lightbox-info-note', { hasText: 'Not a readable picture' }).waitFor();
    }],
  ];
  const failures = [];
  for (const [view, show] of views) {
    await show();
    await settle(page);
    failures.push(...await measureView(page, view));
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(failures, [], report(failures));
});

test('the app\'s message dialog, its right-click menu and the export dialog\'s field notes can be read', async (t) => {
  const { page } = await open(t, { get_root_folder: ok('/home/u/lib'), scan_structure: ok(library) }, { keepMessages: true });
  const failures = [];
  await page.click('#cards-container [data-name="Vera"]', { button: 'right' });
  await page.locator('#context-menu:not(.hidden)').waitFor();
  failures.push(...await measureView(page, 'right-click menu'));
  await page.keyboard.press('Escape');
  await page.click('#cards-container [data-name="Vera"]');
  await page.click('#export-training-set-btn');
  await page.fill('#training-trigger', '..');
  await page.fill('#training-repeats', '0');
  failures.push(...await measureView(page, 'export dialog with every field wrong'));
  await page.keyboard.press('Escape');
  await page.click('#edit-prompt-btn');
  await page.evaluate(async () => {
    const { showMessageDialog } = await import('./views/message-dialog.js');
    showMessageDialog('Error saving: Permission denied (os error 13)');
  });
  await page.locator('#message-modal.active').waitFor();
  failures.push(...await measureView(page, 'message over a dialog'));
  assert.deepEqual(failures, [], report(failures));
});

test('the notice over the sample library can be read', async (t) => {
  const { page } = await open(t, {
    get_root_folder: ok('/home/u/lib'), scan_structure: fail('Permission denied (os error 13)'),
  });
  await page.locator('#sample-notice').waitFor();
  const failures = await measureView(page, 'sample notice');
  await page.click('#cards-container [data-name="Vicki"]');
  failures.push(...await measureView(page, 'sample notice over an item page'));
  assert.deepEqual(failures, [], report(failures));
});
