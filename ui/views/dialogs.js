// The dialogs (new character, new location, new or edited project, the prompt, settings): open
// while their overlay carries "active"; the focus while they open and close; their fields.

import { t } from '../translations.js';
import { el, emptyNote } from './elements.js';

const $ = (id) => document.getElementById(id);

const dialogIds = ['person-modal', 'location-modal', 'project-modal', 'edit-prompt-modal', 'settings-modal'];

// Each dialog's first field, which has the focus while the dialog opens.
const firstFields = {
  'person-modal': 'person-name',
  'location-modal': 'location-name',
  'project-modal': 'project-name',
  'edit-prompt-modal': 'edit-prompt-text',
  'settings-modal': 'settings-language-select',
};

// What had the focus before a dialog opened; it has it again when the dialogs close.
let focusBeforeDialog = null;

// Opens a dialog with its first field ready for typing, a text already there with the caret
// at its end. The overlay is visible from the start of its fade (styles.css), so the field
// takes the focus now and no key typed right after the click is lost.
function openDialogOverlay(id) {
  const overlay = $(id);
  if (!openDialog()) focusBeforeDialog = document.activeElement;
  overlay.classList.add('active');
  const field = $(firstFields[id]);
  field.focus();
  if (typeof field.setSelectionRange === 'function') field.setSelectionRange(field.value.length, field.value.length);
}

function openDialog() {
  return dialogIds.map($).find((overlay) => overlay.classList.contains('active')) ?? null;
}

// Whether a dialog is open.
export const dialogShown = () => openDialog() !== null;

export function closeAllDialogs() {
  const wasOpen = openDialog() !== null;
  for (const id of dialogIds) $(id).classList.remove('active');
  const previous = focusBeforeDialog;
  focusBeforeDialog = null;
  if (!wasOpen) return;
  if (previous?.isConnected) previous.focus();
  // Nothing to go back to (or it cannot take the focus): none of the closed dialogs keeps it.
  const focused = document.activeElement;
  if (dialogIds.some((id) => $(id).contains(focused))) focused.blur();
}

// Tab and Shift+Tab go round the open dialog's controls instead of leaving for the page
// behind its overlay.
export function keepTabInDialog(event) {
  const overlay = openDialog();
  if (!overlay) return;
  const controls = [...overlay.querySelectorAll('button, input, select, textarea, [tabindex]')]
    .filter((control) => !control.disabled && control.tabIndex >= 0 && control.getClientRects().length > 0);
  if (controls.length === 0) return;
  const focused = document.activeElement;
  const inside = overlay.contains(focused);
  const wrapTo = event.shiftKey
    ? (!inside || focused === controls[0]) && controls.at(-1)
    : (!inside || focused === controls.at(-1)) && controls[0];
  if (!wrapTo) return;
  event.preventDefault();
  wrapTo.focus();
}

export function bindDialogs(actions) {
  for (const button of document.querySelectorAll('[data-close-modal]')) {
    button.addEventListener('click', closeAllDialogs);
  }
  // A click on the dimmed overlay closes; a click inside the box does not.
  for (const id of dialogIds) {
    const overlay = $(id);
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) closeAllDialogs();
    });
  }
  $('settings-language-select').addEventListener('change', (event) => actions.changeLanguage(event.target.value));
  $('open-root-folder-settings-btn').addEventListener('click', actions.openRootFolder);
  $('change-folder-btn').addEventListener('click', actions.changeFolder);
  $('create-person-btn').addEventListener('click', actions.createPerson);
  $('create-location-btn').addEventListener('click', actions.createLocation);
  $('create-project-btn').addEventListener('click', actions.createProject);
  $('save-prompt-btn').addEventListener('click', actions.savePrompt);
}

// A dialog's button (create-person-btn, save-prompt-btn...) is disabled while its command is
// under way.
export const buttonBusy = (id) => $(id).disabled;

export function setButtonBusy(id, busy) {
  $(id).disabled = busy;
}

// The new-character or new-location dialog (`prefix` person or location), emptied.
export function openNewItemDialog(prefix) {
  $(`${prefix}-name`).value = '';
  $(`${prefix}-prompt`).value = '';
  openDialogOverlay(`${prefix}-modal`);
}

// What the new-character or new-location dialog holds, trimmed.
export function newItemFields(prefix) {
  return { name: $(`${prefix}-name`).value.trim(), shortPrompt: $(`${prefix}-prompt`).value.trim() };
}

function fillCheckboxes(container, items, checkedNames, emptyKey) {
  if (items.length === 0) {
    container.replaceChildren(emptyNote(emptyKey));
    return;
  }
  container.replaceChildren(...items.map((item) => {
    const label = el('label', 'checkbox-item');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.value = item.name;
    box.checked = checkedNames.includes(item.name);
    label.append(box, el('span', '', item.name));
    return label;
  }));
}

function checkedNames(container) {
  return [...container.querySelectorAll('input[type="checkbox"]')]
    .filter((box) => box.checked).map((box) => box.value);
}

// The project dialog, for a new project or for `existingProject`; its boxes offer the
// characters `personen` and the locations `orte`.
export function openProjectDialog(existingProject, personen, orte) {
  const editing = Boolean(existingProject);
  $('project-modal-title').textContent = t(editing ? 'editProjectTitle' : 'newProjectTitle');
  $('create-project-btn').textContent = t(editing ? 'save' : 'create');
  $('project-name').value = editing ? existingProject.name : '';
  fillCheckboxes($('project-persons-checkboxes'), personen,
                 editing ? existingProject.personen ?? [] : [], 'noCharacters');
  fillCheckboxes($('project-locations-checkboxes'), orte,
                 editing ? existingProject.orte ?? [] : [], 'noLocations');
  openDialogOverlay('project-modal');
}

export const projectName = () => $('project-name').value.trim();

// The names checked in the project dialog.
export function projectMembers() {
  return { personen: checkedNames($('project-persons-checkboxes')), orte: checkedNames($('project-locations-checkboxes')) };
}

export function openEditPromptDialog(prompt) {
  $('edit-prompt-text').value = prompt;
  openDialogOverlay('edit-prompt-modal');
}

export const editedPrompt = () => $('edit-prompt-text').value.trim();

// The settings dialog showing the language `language` and the root folder `rootFolder`.
export function openSettingsDialog(language, rootFolder) {
  $('settings-language-select').value = language;
  $('current-folder-path').textContent = rootFolder;
  openDialogOverlay('settings-modal');
}
