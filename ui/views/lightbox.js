// The lightbox: one picture large above everything, open while it carries "active", with its
// arrows, the button that shows the picture's file in the file manager, and the information
// panel beside the picture (open while the lightbox carries "info-open"): what the generator
// stored in the picture, every value selectable plain text, and the buttons that copy it or
// take its prompt as the item's short prompt.
import { formatNumber, t } from '../translations.js';
import { el } from './elements.js';

const $ = (id) => document.getElementById(id);

// `infoOpen`: whether the information panel shows; `takesPrompt`: whether the picture's
// prompt can become the short prompt of the item whose gallery it is in.
export function showLightbox(url, { infoOpen, takesPrompt }) {
  showLightboxImage(url);
  showLightboxInfoOpen(infoOpen);
  $('lightbox-use-prompt').dataset.applies = String(takesPrompt);
  $('lightbox').classList.add('active');
}

export function hideLightbox() {
  $('lightbox').classList.remove('active');
}

export function showLightboxImage(url) {
  if (url) $('lightbox-image').src = url;
}

// The arrows show only where there is a picture to go to: none before the first, none after
// the last.
export function showLightboxPlace(index, count) {
  $('lightbox-prev').hidden = index <= 0;
  $('lightbox-next').hidden = index >= count - 1;
}

export function showLightboxInfoOpen(open) {
  $('lightbox').classList.toggle('info-open', open);
  $('lightbox-info-toggle').setAttribute('aria-pressed', String(open));
}

// The lightbox's reveal button names the Finder on macOS (the same in both languages) and
// the folder elsewhere.
export function labelRevealButton() {
  const onMac = /^Mac/i.test(navigator.platform ?? '');
  const label = onMac ? 'Reveal in Finder' : t('showInFolder');
  $('lightbox-reveal').textContent = `📁 ${label}`;
  $('lightbox-reveal').title = label;
}

// The generators as they name themselves; one the table does not know shows as the host
// names it.
const generatorNames = {
  automatic1111: 'AUTOMATIC1111',
  comfyui: 'ComfyUI',
  novelai: 'NovelAI',
  invokeai: 'InvokeAI',
  swarmui: 'SwarmUI',
  fooocus: 'Fooocus',
};

const present = (value) => value !== null && value !== undefined && value !== '';

// A file size as people read it (decimal units, as file managers show them), then exactly:
// "1.2 MB (1,234,567 bytes)"; below 1 kB only the exact count.
export function fileSizeText(bytes) {
  const exact = t(bytes === 1 ? 'bytesOne' : 'bytesMany').replace('{n}', formatNumber(bytes));
  if (bytes < 1000) return exact;
  const units = ['kB', 'MB', 'GB', 'TB'];
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${formatNumber(value, { maximumFractionDigits: 1 })} ${units[unit]} (${exact})`;
}

// The panel's rows for `info`: generation data first, then the file's own facts. A value the
// picture does not hold has no row.
function infoRows(info) {
  const rows = [
    ['infoPrompt', info.prompt, 'prompt'],
    ['infoNegativePrompt', info.negativePrompt, 'prompt'],
    ['infoSeed', info.seed],
    ['infoModel', info.model],
    ['infoSampler', info.sampler],
    ['infoSteps', info.steps],
    ['infoCfgScale', info.cfgScale],
  ];
  if (present(info.width) && present(info.height)) rows.push(['infoSize', `${info.width} × ${info.height}`]);
  if (present(info.bytes)) rows.push(['infoFileSize', fileSizeText(info.bytes)]);
  if (present(info.format)) rows.push(['infoFormat', String(info.format).toUpperCase()]);
  if (present(info.generator)) rows.push(['infoGenerator', generatorNames[info.generator] ?? info.generator]);
  return rows.filter(([, value]) => present(value));
}

function showActions({ prompt = false, seed = false, all = false } = {}) {
  $('lightbox-copy-prompt').hidden = !prompt;
  $('lightbox-copy-seed').hidden = !seed;
  $('lightbox-copy-all').hidden = !all;
  const use = $('lightbox-use-prompt');
  use.hidden = !prompt || use.dataset.applies !== 'true';
}

function showNote(text) {
  const note = $('lightbox-info-note');
  note.textContent = text;
  note.hidden = !text;
}

// While the picture's information is asked for.
export function showPictureInfoReading() {
  showNote(t('infoReading'));
  $('lightbox-info-fields').replaceChildren();
  showActions();
}

// The picture's information, the host's read_image_info answer; `hasData` whether it holds
// generation data (without, the panel says so above the file's own facts).
export function showPictureInfo(info, hasData) {
  showNote(hasData ? '' : t('noGenerationData'));
  const fields = [];
  for (const [key, value, kind] of infoRows(info)) {
    const term = el('dt', 'lightbox-info-label', t(key));
    const detail = el('dd', kind === 'prompt' ? 'lightbox-info-value lightbox-info-prompt' : 'lightbox-info-value', String(value));
    detail.dataset.field = key;
    fields.push(term, detail);
  }
  $('lightbox-info-fields').replaceChildren(...fields);
  showActions({ prompt: present(info.prompt), seed: present(info.seed), all: hasData });
}

// The picture's information could not be read; `error` is the host's text.
export function showPictureInfoFailure(error) {
  showNote(`${t('infoUnreadable')}: ${error}`);
  $('lightbox-info-fields').replaceChildren();
  showActions();
}

// Whether a key event was typed into a text field (an "i" there is a letter, not a command).
export function typedIntoField(event) {
  const target = event.target;
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT' ||
    (target.tagName === 'INPUT' && !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file', 'image']
      .includes(target.type));
}

export function bindLightbox({ close, previous, next, reveal, toggleInfo, copyPrompt, copySeed, copyAll, usePrompt }) {
  const lightbox = $('lightbox');
  $('lightbox-close').addEventListener('click', close);
  $('lightbox-prev').addEventListener('click', previous);
  $('lightbox-next').addEventListener('click', next);
  // Only the dark backdrop itself closes.
  lightbox.addEventListener('click', (event) => {
    if (event.target === lightbox) close();
  });
  $('lightbox-reveal').addEventListener('click', reveal);
  $('lightbox-info-toggle').addEventListener('click', toggleInfo);
  // The copies are made in the click's own handler: the clipboard takes text only then.
  $('lightbox-copy-prompt').addEventListener('click', copyPrompt);
  $('lightbox-copy-seed').addEventListener('click', copySeed);
  $('lightbox-copy-all').addEventListener('click', copyAll);
  $('lightbox-use-prompt').addEventListener('click', usePrompt);
}
