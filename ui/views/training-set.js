// The training-set export dialog of a character's or location's page: open while its overlay
// carries "active"; its fields, the destination they make, the progress bar while the export
// runs, and when done the count and the button to the folder made.

import { t } from '../translations.js';

const $ = (id) => document.getElementById(id);

const overlayId = 'training-set-modal';
// Everything the user could change or start; none of it while the export runs.
const controlIds = ['training-trigger', 'training-repeats', 'training-folder', 'training-choose-btn'];
const captionBoxes = () => [...document.querySelectorAll('input[name="training-caption"]')];
const closeButtons = () => [...document.querySelectorAll('[data-training-set-close]')];

// What had the focus before the dialog opened; it has it again when the dialog closes.
let focusBeforeDialog = null;

// `actions`: open() from the item page's button; changed() after each change of a field;
// choose(), start(), openFolder() from the dialog's buttons; close() from its close buttons
// and a click on the dimmed overlay (the controller decides whether it may close).
export function bindTrainingSet(actions) {
  $('export-training-set-btn').addEventListener('click', actions.open);
  for (const id of ['training-trigger', 'training-repeats', 'training-folder']) {
    $(id).addEventListener('input', actions.changed);
  }
  for (const box of captionBoxes()) box.addEventListener('change', actions.changed);
  $('training-choose-btn').addEventListener('click', actions.choose);
  $('training-export-btn').addEventListener('click', actions.start);
  $('training-open-folder-btn').addEventListener('click', actions.openFolder);
  for (const button of closeButtons()) button.addEventListener('click', actions.close);
  const overlay = $(overlayId);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) actions.close();
  });
}

export const trainingSetShown = () => $(overlayId).classList.contains('active');

// Opens the dialog filled with `fields` ({trigger, repeats, captionSource, targetFolder}), ready
// for an export, the typing going to the trigger word at its end. The overlay is visible from
// the start of its fade (styles.css), so no key typed right after the click is lost.
export function openTrainingSetDialog(fields) {
  $('training-trigger').value = fields.trigger;
  $('training-repeats').value = String(fields.repeats);
  for (const box of captionBoxes()) box.checked = box.value === fields.captionSource;
  $('training-folder').value = fields.targetFolder;
  showTrainingSetRunning(false);
  $('training-done').classList.add('hidden');
  $('training-export-btn').classList.remove('hidden');
  labelCloseButton('cancel');
  if (!trainingSetShown()) focusBeforeDialog = document.activeElement;
  $(overlayId).classList.add('active');
  const field = $('training-trigger');
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
}

export function closeTrainingSetDialog() {
  if (!trainingSetShown()) return;
  $(overlayId).classList.remove('active');
  const previous = focusBeforeDialog;
  focusBeforeDialog = null;
  if (previous?.isConnected) previous.focus();
  const focused = document.activeElement;
  if ($(overlayId).contains(focused)) focused.blur();
}

// What the dialog holds, as typed.
export function trainingSetFields() {
  return {
    trigger: $('training-trigger').value,
    repeats: $('training-repeats').value,
    captionSource: captionBoxes().find((box) => box.checked)?.value ?? '',
    targetFolder: $('training-folder').value,
  };
}

export function setExportTargetFolder(folder) {
  $('training-folder').value = folder;
}

// The folder the export makes (or "-" while it is not known yet), and whether Export may start.
export function showExportDestination(folder, canStart) {
  $('training-destination').textContent = folder ?? '-';
  $('training-export-btn').disabled = !canStart;
}

// Why Export cannot start yet, under each field concerned (`problems`: trigger, repeats,
// targetFolder, each a text or null); the field is marked as wrong for assistive technology.
export function showExportProblems(problems) {
  for (const [key, id] of [['trigger', 'training-trigger'], ['repeats', 'training-repeats'], ['targetFolder', 'training-folder']]) {
    const note = $(`${id}-problem`);
    note.textContent = problems[key] ?? '';
    note.hidden = !problems[key];
    if (problems[key]) $(id).setAttribute('aria-invalid', 'true');
    else $(id).removeAttribute('aria-invalid');
  }
}

// While `running` the progress bar shows `progressText` and `fraction` (0 to 1, or null before
// the first report) and nothing in the dialog can be changed or closed. Afterwards the fields
// are open again (Export as showExportDestination last set it).
export function showTrainingSetRunning(running, progressText = '', fraction = null) {
  for (const id of controlIds) $(id).disabled = running;
  for (const box of captionBoxes()) box.disabled = running;
  for (const button of closeButtons()) button.disabled = running;
  const exportButton = $('training-export-btn');
  if (running) exportButton.disabled = true;
  $('training-progress').classList.toggle('hidden', !running);
  $('training-progress-text').textContent = progressText;
  $('training-progress-fill').style.width = `${100 * (fraction ?? 0)}%`;
  // Export lost the focus, or kept it while disabled: after a failure the trigger word has it.
  const overlay = $(overlayId);
  const focused = document.activeElement;
  if (!running && overlay.classList.contains('active') && (!overlay.contains(focused) || focused.disabled)) {
    $('training-trigger').focus();
  }
}

// The export is made: `text` says how many pictures, the folder made shows as the destination
// and the fields stay as they were sent. Open folder takes the focus; the footer only closes.
export function showTrainingSetDone(text, folder) {
  showTrainingSetRunning(false);
  for (const id of controlIds) $(id).disabled = true;
  for (const box of captionBoxes()) box.disabled = true;
  $('training-destination').textContent = folder;
  $('training-export-btn').classList.add('hidden');
  labelCloseButton('close');
  $('training-done-text').textContent = text;
  $('training-done').classList.remove('hidden');
  $('training-open-folder-btn').focus();
}

function labelCloseButton(key) {
  const button = $('training-cancel-btn');
  button.dataset.i18n = key;
  button.textContent = t(key);
}

// Tab and Shift+Tab go round the dialog's usable controls instead of leaving for the page
// behind its overlay.
export function keepTabInTrainingSet(event) {
  const overlay = $(overlayId);
  const usable = [...overlay.querySelectorAll('button, input')]
    .filter((control) => !control.disabled && control.getClientRects().length > 0 &&
      (control.type !== 'radio' || control.checked));
  if (usable.length === 0) {
    event.preventDefault();
    return;
  }
  const at = usable.indexOf(document.activeElement);
  const edge = event.shiftKey ? 0 : usable.length - 1;
  if (at !== -1 && at !== edge) return;
  event.preventDefault();
  usable[event.shiftKey ? usable.length - 1 : 0].focus();
}
