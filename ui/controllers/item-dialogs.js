// The dialogs that make and change items (new character, location or project, a project
// edited, the short prompt) and the settings dialog; the item page's Copy of its prompt.
import { folderOf } from '../folders.js';
import { failureText } from '../host-errors.js';
import { libraryPresent, refuseWhileMissing, sayNothingOnDisk } from '../library-check.js';
import { currentLanguage, languageOptions, t } from '../translations.js';
import { nameProblem } from '../validation.js';

// `views`: dialogs, itemPages, messageDialog. `navigation`: the grid and item pages.
// `selectFolder`: the folder picker of start-up.
export function createItemDialogs({ library, ui, views, navigation, selectFolder }) {
  const { dialogs, itemPages, messageDialog } = views;
  const say = messageDialog.showMessageDialog;
  // The project the project dialog edits; null while it makes a new one.
  let editingProject = null;

  // Runs `write` (the host asked through the library) with the dialog's button disabled, so
  // that a second click cannot send it again while the first is under way. Answers whether
  // the host did it; a failure is shown.
  async function runFromDialog(buttonId, write) {
    dialogs.setButtonBusy(buttonId, true);
    try {
      if (!(await libraryPresent(library))) return false;
      await write();
      return true;
    } catch (error) {
      say(failureText('errorSaving', error));
      return false;
    } finally {
      dialogs.setButtonBusy(buttonId, false);
    }
  }

  // Only what the host has written shows as made. The sample library is the page's own: the
  // item joins it, and the page says that nothing was written.
  async function made(buttonId, write) {
    if (library.sample || !library.onHost()) {
      await write();
      return true;
    }
    return runFromDialog(buttonId, write);
  }

  function finishMade() {
    dialogs.closeAllDialogs();
    navigation.renderCards();
    if (library.sample) sayNothingOnDisk();
  }

  async function createItem(category, prefix, existsKey) {
    const buttonId = `create-${prefix}-btn`;
    if (dialogs.buttonBusy(buttonId)) return;
    const { name, shortPrompt } = dialogs.newItemFields(prefix);
    const problem = nameProblem(name, library.data[category], 'enterName', existsKey);
    if (problem) {
      say(t(problem));
      return;
    }
    if (!(await made(buttonId, () => library.create(category, { name, shortPrompt })))) return;
    finishMade();
  }

  async function createProject() {
    const buttonId = 'create-project-btn';
    if (dialogs.buttonBusy(buttonId)) return;
    const name = dialogs.projectName();
    const editing = editingProject;
    // A project keeps its own title when edited; other titles are not compared then.
    const problem = nameProblem(name, editing ? null : library.data.projekte, 'enterTitle', 'projectExists');
    if (problem) {
      say(t(problem));
      return;
    }
    // Projects name their members; two records of one name are one name to the project.
    const members = dialogs.projectMembers();
    const personen = [...new Set(members.personen)];
    const orte = [...new Set(members.orte)];

    if (editing) {
      if (!library.findItem('projekte', folderOf(editing))) return;
      let record = null;
      const update = async () => { record = await library.updateProject(editing, { name, personen, orte }); };
      if (!(await made(buttonId, update)) || !record) return;
      editingProject = null;
      dialogs.closeAllDialogs();
      // The hidden grid is drawn for the way back, with the card under its new title.
      navigation.renderCards();
      navigation.showItem(record, 'projekte');
      if (library.sample) sayNothingOnDisk();
      return;
    }
    if (!(await made(buttonId, () => library.create('projekte', { name, personen, orte })))) return;
    finishMade();
  }

  function openSettings() {
    // A stored language the table does not hold shows in English, and the select says so.
    const shown = languageOptions.some((option) => option.code === currentLanguage) ? currentLanguage : 'en';
    dialogs.openSettingsDialog(shown, library.rootFolder || '-');
  }

  function openProjectDialog(existingProject) {
    editingProject = existingProject;
    dialogs.openProjectDialog(existingProject, library.data.personen ?? [], library.data.orte ?? []);
  }

  // Saves `shortPrompt` as the short prompt of the current item, with the button `buttonId`
  // disabled meanwhile; the item's page shows it once the host has written it, and a failure
  // says why. Answers whether it was saved. The prompt editor and the lightbox's "Use as
  // short prompt" both save through here.
  async function saveShortPrompt(shortPrompt, buttonId) {
    const item = ui.item;
    if (!item || dialogs.buttonBusy(buttonId)) return false;
    if (library.sample) {
      sayNothingOnDisk();
      return false;
    }
    if (!library.onHost()) return false;
    if (!(await runFromDialog(buttonId, () => library.updatePrompt(item, shortPrompt)))) return false;
    item.shortPrompt = shortPrompt;
    // The page may have moved on meanwhile; only the item still shown shows the new prompt.
    if (ui.item === item) itemPages.showPrompt(shortPrompt);
    return true;
  }

  return {
    openNewItemDialog() {
      if (refuseWhileMissing(library)) return;
      if (ui.tab === 'personen' || ui.tab === 'orte') dialogs.openNewItemDialog(ui.tab === 'personen' ? 'person' : 'location');
      else openProjectDialog(null);
    },
    openProjectDialog,
    editProject: () => openProjectDialog(ui.item),
    openEditPromptDialog() {
      if (!ui.item) return;
      dialogs.openEditPromptDialog(ui.item.shortPrompt ?? '');
    },
    openSettings,
    // The settings dialog's way to another root folder; it comes back showing the folder in use.
    async changeFolder() {
      dialogs.closeAllDialogs();
      await selectFolder();
      if (library.rootFolder) openSettings();
    },
    createPerson: () => createItem('personen', 'person', 'characterExists'),
    createLocation: () => createItem('orte', 'location', 'locationExists'),
    createProject,
    saveShortPrompt,
    async savePrompt() {
      if (await saveShortPrompt(dialogs.editedPrompt(), 'save-prompt-btn')) dialogs.closeAllDialogs();
    },
    async copyPrompt() {
      const prompt = ui.item?.shortPrompt;
      if (!prompt) return;
      if (!(await itemPages.copyToClipboard(prompt))) say(t('errorCopying'));
    },
  };
}
