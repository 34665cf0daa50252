// What the page does: start-up with the host or the sample library, the tabs and item pages,
// the hand-offs to the desktop, the dialogs' commands and the lightbox with its information
// panel. Changes the state (state.js), asks the host (host.js) and has the views draw; touches
// no DOM itself.

import {
  categoryFolderPath, folderOf, profilePath, projectFolder, subFolderPath, videoPath,
} from './folders.js';
import { failureText, hostErrorText } from './host-errors.js';
import { hasHost, invoke } from './host.js';
import { checkLibrary, libraryPresent, refuseWhileMissing } from './library-check.js';
import { hasGenerationData, parametersText } from './picture-info.js';
import { confirmReplacingPrompt } from './prompt-choice.js';
import { libraryWithDefaults, withDefaults } from './records.js';
import {
  escapeSearch, findInPage, libraryRead, searchAgain, searchFound, showSearchOutcome,
} from './search-controller.js';
import { showTabSort } from './sort-choice.js';
import { sortedItems } from './sorting.js';
import { findItem, findItemNamed, state, useSampleLibrary } from './state.js';
import {
  defaultCaptionSource, defaultRepeats, defaultTrigger, exportDestination, exportedText, exportProblemTexts,
  exportProgressOf, exportProgressText, exportRequest, rememberedExportFolder, rememberExportFolder,
} from './training-set.js';
import { currentLanguage, languageOptions, setLanguage, t } from './translations.js';
import { nameProblem } from './validation.js';
import { drawCards } from './views/cards.js';
import { copyText } from './views/clipboard.js';
import {
  buttonBusy, closeAllModals, dialogShown, editedPrompt, keepTabInDialog, newItemFields, openEditPromptDialog,
  openNewItemDialog, openProjectDialog, openSettingsDialog, projectMembers, projectName, setButtonBusy,
} from './views/dialogs.js';
import {
  scrollForItemPage, showHomeView, showHomeViewAsLeft, showMainScreen, showTab, showWelcomeScreen,
  translateMarkedElements,
} from './views/frame.js';
import { copyToClipboard, drawItemPage, drawProjectPage, keepingScroll, showPrompt } from './views/item-pages.js';
import {
  hideLightbox, labelRevealButton, showLightbox, showLightboxImage, showLightboxInfoOpen, showLightboxPlace,
  showPictureInfo, showPictureInfoFailure, showPictureInfoReading, typedIntoField,
} from './views/lightbox.js';
import { showMissingLibrary } from './views/missing-library.js';
import { retryBusy, setRetryBusy, showSampleNotice, showToast, tell } from './views/notice.js';
import { inSearchField, showIndexProgress } from './views/search.js';
import {
  closeTrainingSetDialog, keepTabInTrainingSet, openTrainingSetDialog, setExportTargetFolder, showExportProblems,
  showExportDestination, showTrainingSetDone, showTrainingSetRunning, trainingSetFields, trainingSetShown,
} from './views/training-set.js';

// ---------------------------------------------------------------------------------------
// The library: start-up, loading, the sample library
// ---------------------------------------------------------------------------------------

// The sample library in place of one read from disk. `failure`, the host's error text, is
// given when the library could not be read; the notice above the main area then shows it, with
// a Retry.
function useDummyData(failure) {
  useSampleLibrary();
  showSampleNotice(failure === undefined ? undefined : hostErrorText(failure));
  // The sample library has no folder to be missing.
  showMissingLibrary(null);
}

// While the sample library shows: says that nothing on disk is touched, and answers true.
export function sampleOnly() {
  if (!state.sample) return false;
  tell(t('sampleNothingOnDisk'));
  return true;
}

async function loadData() {
  if (!hasHost()) return;
  await checkLibrary();
  try {
    state.data = libraryWithDefaults(await invoke('scan_structure', {}));
    state.sample = false;
    showSampleNotice(undefined);
    libraryRead();
    // The pictures found are those of the library as now read.
    searchAgain();
  } catch (error) {
    console.error('Error loading data:', error);
    useDummyData(error ?? '');
  }
}

// The saved root folder is looked up again first, as at start: the settings may have changed
// on disk (or the sample library shows, which knows none), and every path the page builds
// after must be in the library it shows.
export async function refreshData() {
  if (!hasHost()) {
    renderCards();
    return;
  }
  await startWithHost();
}

// The notice's Retry: the lookup and the scan of the start once more.
export async function retryLibrary() {
  if (!hasHost() || retryBusy()) return;
  setRetryBusy(true);
  try {
    await startWithHost();
  } finally {
    setRetryBusy(false);
  }
}

export async function selectFolder() {
  if (!hasHost()) {
    await tell(t('demoMode'));
    useDummyData();
    showMainApp();
    return;
  }
  let chosen;
  try {
    chosen = await invoke('select_root_folder', { title: t('chooseLibraryFolderTitle') });
  } catch (error) {
    // The choice could not be made or kept (the settings file unwritable, say): what was
    // shown before stays.
    console.error('Error selecting folder:', error);
    tell(failureText('errorSelectingFolder', error));
    return;
  }
  if (!chosen) return;
  state.rootFolder = chosen;
  await loadData();
  showMainApp();
}

function showMainApp() {
  showMainScreen();
  renderCards();
}

// Asks the host for the saved root folder and shows its library; the welcome screen when none
// is saved; the sample library under the notice when the lookup or the scan fails.
async function startWithHost() {
  let root;
  try {
    root = await invoke('get_root_folder', {});
  } catch (error) {
    console.warn('Host not ready, using dummy data:', error);
    useDummyData(error ?? '');
    showMainApp();
    return;
  }
  if (!root) {
    showWelcomeScreen();
    return;
  }
  state.rootFolder = root;
  await loadData();
  showMainApp();
}

// Shows the library at start: the host's, or without the host the sample library.
export async function start() {
  applyTranslations();

  if (hasHost()) {
    await startWithHost();
  } else {
    console.log('Running without the host, using dummy data');
    useDummyData();
    showMainApp();
  }
}

// The "i" key alone, not typed into a field, and not part of a shortcut.
const infoKey = (event) => (event.key === 'i' || event.key === 'I') && !event.ctrlKey && !event.metaKey &&
  !event.altKey && !typedIntoField(event);

// Ctrl+F (Cmd+F on a Mac): the search field, never the browser's own find.
const findKey = (event) => (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey &&
  (event.key === 'f' || event.key === 'F');

export function handleKeydown(event) {
  if (findKey(event)) {
    event.preventDefault();
    // Over the lightbox or a dialog the field is out of reach; they keep the keys.
    if (state.lightbox.images.length > 0 || dialogShown() || trainingSetShown()) return;
    findInPage();
  } else if (state.lightbox.images.length > 0) {
    if (event.key === 'Escape') closeLightbox();
    else if (event.key === 'ArrowLeft') navigateLightbox(-1);
    else if (event.key === 'ArrowRight') navigateLightbox(1);
    else if (infoKey(event)) toggleLightboxInfo();
  } else if (event.key === 'Escape' && inSearchField(event)) {
    event.preventDefault();
    escapeSearch();
  } else if (event.key === 'Escape') {
    if (trainingSetShown()) closeTrainingSet();
    else closeAllModals();
  } else if (event.key === 'Tab') {
    if (trainingSetShown()) keepTabInTrainingSet(event);
    else keepTabInDialog(event);
  }
}

// ---------------------------------------------------------------------------------------
// Translations
// ---------------------------------------------------------------------------------------

function applyTranslations() {
  translateMarkedElements();
  labelRevealButton();
  showIndexProgress(state.indexProgress);
  // The new-item card's label follows the language.
  if (state.currentView === 'home') renderCards();
}

export function changeLanguage(lang) {
  setLanguage(lang);
  applyTranslations();
}

// ---------------------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------------------

const newItemLabels = { personen: 'newCharacter', orte: 'newLocation' };

// The grid of the current tab; while a search is on, only the items it matches, without the
// new-item card (the cards already drawn are kept, see views/cards.js).
export function renderCards() {
  const tab = state.currentTab;
  // The tab's order is made once per library read; a search only picks from it.
  const all = sortedItems(tab, state.data?.[tab] ?? []);
  const found = searchFound(tab);
  const matching = found && new Set(found);
  const items = matching ? all.filter((item) => matching.has(item)) : all;
  drawCards(tab, items, found ? null : t(newItemLabels[tab] ?? 'newProject'));
  showSearchOutcome(items.length);
}

// Whether the grid is the view shown.
export const gridShown = () => state.currentView === 'home';

export function switchTab(tab) {
  state.currentTab = tab;
  state.currentView = 'home';
  showTab(tab);
  showTabSort();
  showHomeView();
  renderCards();
}

export function goBack() {
  state.currentView = 'home';
  state.currentItem = null;
  showHomeViewAsLeft();
}

// Empty galleries that take drops say so when there is a library on disk to copy them into.
const takesDrops = () => hasHost() && !state.sample;

function showDetailView(item, type) {
  scrollForItemPage(state.currentView === 'home');
  state.currentView = 'detail';
  state.currentItem = { ...item, type };
  // Projects name their characters and locations as their records do.
  const related = (state.data.projekte ?? []).filter((project) => (project[type] ?? []).includes(item.name));
  drawItemPage(item, related, takesDrops());
}

function showProjectDetailView(project) {
  scrollForItemPage(state.currentView === 'home');
  state.currentView = 'project-detail';
  state.currentItem = { ...project, type: 'projekte' };
  drawProjectPage(project, takesDrops());
}

export function showItem(item, type) {
  if (type === 'projekte') showProjectDetailView(item);
  else showDetailView(item, type);
}

// Whichever item is current by now is drawn afresh, where the user was on its page.
export function showCurrentItemAgain() {
  const item = state.currentItem;
  const found = item && findItem(item.type, folderOf(item));
  if (!found) return;
  keepingScroll(() => showItem(found, item.type));
}

// A tag of a record (a character's or location's projects): the tab switches first.
export function openRecordTag(item, type) {
  switchTab(type);
  const found = findItem(type, folderOf(item));
  if (found) showItem(found, type);
}

// A tag of a name (a project's characters and locations): a name without an item does nothing.
export function openNameTag(name, type) {
  const found = findItemNamed(type, name);
  if (!found) return;
  switchTab(type);
  showItem(found, type);
}

// ---------------------------------------------------------------------------------------
// Folders and files handed to the desktop
// ---------------------------------------------------------------------------------------

// Hands something to the desktop through the host; a failure is logged as the opening of
// `what` and shown under the text `errorKey`.
async function handOff(command, args, what, errorKey) {
  // Opening a folder makes it when missing, and the profile note is written when missing:
  // neither inside a library folder that is not there.
  if ((command === 'open_folder' || command === 'open_profile') && !(await libraryPresent())) return;
  try {
    await invoke(command, args);
  } catch (error) {
    console.error(`Error opening ${what}:`, error);
    tell(failureText(errorKey, error));
  }
}

export async function openRootFolder() {
  if (sampleOnly() || !state.rootFolder || !hasHost()) return;
  await handOff('open_folder', { path: state.rootFolder }, 'root folder', 'errorOpeningFolder');
}

export async function openCategoryFolder(category) {
  const host = hasHost();
  const path = categoryFolderPath(state.rootFolder, category);
  if (path === null) return;
  if (sampleOnly() || !state.rootFolder || !host) return;
  await handOff('open_folder', { path }, 'category folder', 'errorOpeningFolder');
}

export async function openFolder(folderType) {
  const host = hasHost();
  const item = state.currentItem;
  if (item && sampleOnly()) return;
  if (!item || !host) {
    console.log('Cannot open folder: no current item or no host');
    return;
  }
  const path = subFolderPath(state.rootFolder, item, folderType);
  if (path === null) {
    console.log('Unknown folder:', folderType);
    return;
  }
  console.log('Opening folder:', path);
  await handOff('open_folder', { path }, 'folder', 'errorOpeningFolder');
}

export async function openProjectFolder() {
  const item = state.currentItem;
  if (!item || sampleOnly() || !state.rootFolder || !hasHost()) return;
  await handOff('open_folder', { path: projectFolder(state.rootFolder, item) }, 'project folder', 'errorOpeningFolder');
}

// Hands a video of the project shown to the system's player for it.
export async function openVideo(name) {
  const item = state.currentItem;
  if (!item || sampleOnly() || !state.rootFolder || !hasHost()) return;
  const path = videoPath(state.rootFolder, item, name);
  await handOff('open_file', { path }, 'file', 'errorOpeningFile');
}

export async function openProfile() {
  const item = state.currentItem;
  if (!item || sampleOnly() || !hasHost()) return;
  await handOff('open_profile', { path: profilePath(state.rootFolder, item), name: item.name }, 'profile', 'errorOpeningProfile');
}

// A picture's file path, asked of the host for an asset URL; null without the host.
export function filePathOf(assetUrl) {
  if (!hasHost()) return null;
  return invoke('get_file_path', { assetUrl });
}

// ---------------------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------------------

export function openNewModal() {
  if (refuseWhileMissing()) return;
  if (state.currentTab === 'personen' || state.currentTab === 'orte') {
    openNewItemDialog(state.currentTab === 'personen' ? 'person' : 'location');
  } else {
    openProjectModal(null);
  }
}

export function openProjectModal(existingProject) {
  state.editingProject = existingProject;
  openProjectDialog(existingProject, state.data.personen ?? [], state.data.orte ?? []);
}

export function openEditPromptModal() {
  if (!state.currentItem) return;
  openEditPromptDialog(state.currentItem.shortPrompt ?? '');
}

export function openSettings() {
  // A stored language the table does not hold shows in English, and the select says so.
  const shown = languageOptions.some((option) => option.code === currentLanguage) ? currentLanguage : 'en';
  openSettingsDialog(shown, state.rootFolder || '-');
}

// The settings dialog's way to another root folder; it comes back showing the folder in use.
export async function changeFolder() {
  closeAllModals();
  await selectFolder();
  if (state.rootFolder) openSettings();
}

// Runs a command with the dialog's button disabled, so that a second click cannot send it
// again while the first is under way. Answers whether the host did it; a failure is shown.
async function runFromDialog(buttonId, command, args) {
  setButtonBusy(buttonId, true);
  try {
    if (!(await libraryPresent())) return false;
    await invoke(command, args);
    return true;
  } catch (error) {
    console.error(`Error in ${command}:`, error);
    tell(failureText('errorSaving', error));
    return false;
  } finally {
    setButtonBusy(buttonId, false);
  }
}

async function createItem(type, prefix, command, existsKey) {
  const buttonId = `create-${prefix}-btn`;
  if (buttonBusy(buttonId)) return;
  const { name, shortPrompt } = newItemFields(prefix);
  const problem = nameProblem(name, state.data[type], 'enterName', existsKey);
  if (problem) {
    tell(t(problem));
    return;
  }
  // Only what the host has written shows as created. The sample library is the page's own:
  // the item joins it, and the page says that nothing was written.
  if (!state.sample && hasHost() && !(await runFromDialog(buttonId, command, { name, shortPrompt }))) return;
  state.data[type].push(withDefaults(type, { name, shortPrompt, heroImage: null, angles: [], shots: [], changed: Date.now() }));
  closeAllModals();
  renderCards();
  if (state.sample) tell(t('sampleNothingOnDisk'));
}

export function createPerson() {
  return createItem('personen', 'person', 'create_person', 'characterExists');
}

export function createLocation() {
  return createItem('orte', 'location', 'create_location', 'locationExists');
}

export async function createProject() {
  const buttonId = 'create-project-btn';
  if (buttonBusy(buttonId)) return;
  const name = projectName();
  const editing = state.editingProject;
  // A project keeps its own title when edited; other titles are not compared then.
  const problem = nameProblem(name, editing ? null : state.data.projekte, 'enterTitle', 'projectExists');
  if (problem) {
    tell(t(problem));
    return;
  }
  // Projects name their members; two records of one name are one name to the project.
  const members = projectMembers();
  const personen = [...new Set(members.personen)];
  const orte = [...new Set(members.orte)];

  if (editing) {
    const record = findItem('projekte', folderOf(editing));
    if (!record) return;
    // The host finds the project by its folder; a new title renames the folder after it, while
    // a folder renamed by hand keeps its name as long as the title stays.
    const folder = folderOf(editing);
    const change = { oldName: editing.name, name, personen, orte, folder };
    if (!state.sample && hasHost() && !(await runFromDialog(buttonId, 'update_project', change))) return;
    Object.assign(record, { name, personen, orte, folder: name === editing.name ? folder : name });
    state.editingProject = null;
    closeAllModals();
    // The hidden grid is drawn for the way back, with the card under its new title.
    renderCards();
    showProjectDetailView(record);
    if (state.sample) tell(t('sampleNothingOnDisk'));
    return;
  }

  if (!state.sample && hasHost() && !(await runFromDialog(buttonId, 'create_project', { name, personen, orte }))) return;
  state.data.projekte.push(withDefaults('projekte', { name, personen, orte, shots: [], videos: [], changed: Date.now() }));
  closeAllModals();
  renderCards();
  if (state.sample) tell(t('sampleNothingOnDisk'));
}

// Saves `shortPrompt` as the short prompt of the current item, with the button `buttonId`
// disabled meanwhile; the item's page shows it once the host has written it, and a failure
// says why. Answers whether it was saved. The prompt editor and the lightbox's "Use as short
// prompt" both save through here.
async function saveShortPrompt(shortPrompt, buttonId) {
  const item = state.currentItem;
  if (!item || buttonBusy(buttonId) || sampleOnly() || !hasHost()) return false;
  // The host finds the record by the item's folder.
  const args = { itemType: item.type, itemName: folderOf(item), shortPrompt };
  if (!(await runFromDialog(buttonId, 'update_prompt', args))) return false;
  item.shortPrompt = shortPrompt;
  const record = findItem(item.type, folderOf(item));
  if (record) record.shortPrompt = shortPrompt;
  // The page may have moved on meanwhile; only the item still shown shows the new prompt.
  if (state.currentItem === item) showPrompt(shortPrompt);
  return true;
}

export async function savePrompt() {
  if (await saveShortPrompt(editedPrompt(), 'save-prompt-btn')) closeAllModals();
}

export async function copyPrompt() {
  const prompt = state.currentItem?.shortPrompt;
  if (!prompt) return;
  await copyToClipboard(prompt);
}

// ---------------------------------------------------------------------------------------
// Training-set export
// ---------------------------------------------------------------------------------------

// The export dialog's item (the page's item when it opened) and whether its export runs.
const trainingSet = { item: null, running: false, folder: null };

// The item page's "Export training set": the dialog with the trigger word made from the
// item's name, the default repeat count and captions, and the target folder used last.
export function openTrainingSet() {
  const item = state.currentItem;
  if (!item || (item.type !== 'personen' && item.type !== 'orte') || sampleOnly() || !hasHost()) return;
  if (refuseWhileMissing()) return;
  Object.assign(trainingSet, { item, running: false, folder: null });
  openTrainingSetDialog({
    trigger: defaultTrigger(item.name), repeats: defaultRepeats, captionSource: defaultCaptionSource,
    targetFolder: rememberedExportFolder(),
  });
  trainingSetChanged();
}

// The destination follows the fields as they are typed; Export waits for fields the host
// would take, and each field says what is wrong with it meanwhile.
export function trainingSetChanged() {
  const fields = trainingSetFields();
  showExportProblems(exportProblemTexts(fields));
  const request = exportRequest(trainingSet.item, fields);
  showExportDestination(request && exportDestination(request), request !== null);
}

// Escape, the close buttons and the overlay close the dialog, except while its export runs.
export function closeTrainingSet() {
  if (!trainingSet.running) closeTrainingSetDialog();
}

// "Choose…": the system folder picker; cancelled, the field stays as it was.
export async function chooseExportFolder() {
  if (trainingSet.running) return;
  let chosen;
  try {
    chosen = await invoke('pick_folder',
      { title: t('chooseExportFolderTitle'), folder: trainingSetFields().targetFolder.trim() });
  } catch (error) {
    console.error('Error choosing the export folder:', error);
    tell(failureText('errorSelectingFolder', error));
    return;
  }
  if (typeof chosen !== 'string' || !trainingSetShown()) return;
  setExportTargetFolder(chosen);
  trainingSetChanged();
}

// Export: the host makes the folder, reporting its progress meanwhile; the host judges the
// arguments, and its refusal is shown under "Error exporting" with the dialog open as it was.
export async function exportTrainingSet() {
  const request = exportRequest(trainingSet.item, trainingSetFields());
  if (!request || trainingSet.running) return;
  if (!(await libraryPresent())) return;
  trainingSet.running = true;
  showTrainingSetRunning(true, exportProgressText(null));
  let made;
  try {
    made = await invoke('export_training_set', request);
  } catch (error) {
    console.error('Error exporting the training set:', error);
    trainingSet.running = false;
    showTrainingSetRunning(false);
    trainingSetChanged();
    tell(failureText('errorExporting', error));
    return;
  }
  trainingSet.running = false;
  trainingSet.folder = typeof made?.folder === 'string' ? made.folder : exportDestination(request);
  rememberExportFolder(request.targetFolder);
  showTrainingSetDone(exportedText(Number(made?.pictures ?? 0)), trainingSet.folder);
}

// The host's "export-progress" {done, total}: only the running export's, well formed.
export function exportProgress(value) {
  const progress = exportProgressOf(value);
  if (!trainingSet.running || !progress) return;
  showTrainingSetRunning(true, exportProgressText(progress), progress.done / progress.total);
}

// The done dialog's "Open folder": the folder made, in the file manager.
export async function openExportFolder() {
  if (!trainingSet.folder) return;
  await handOff('open_folder', { path: trainingSet.folder }, 'export folder', 'errorOpeningFolder');
}

// ---------------------------------------------------------------------------------------
// Lightbox
// ---------------------------------------------------------------------------------------

// Only a character's or location's picture can give its item a short prompt.
const takesShortPrompt = () => state.currentItem?.type === 'personen' || state.currentItem?.type === 'orte';

export function openLightbox(images, startIndex) {
  // A gallery's list is its item's record's own: the live library finds it there again.
  const item = state.currentItem;
  const gallery = item && ['foundation', 'angles', 'shots'].find((key) => item[key] === images);
  state.lightbox.from = gallery ? { type: item.type, folder: folderOf(item), gallery } : null;
  state.lightbox.images = images;
  state.lightbox.currentIndex = startIndex;
  showLightbox(images[startIndex], { infoOpen: state.lightbox.infoOpen, takesPrompt: takesShortPrompt() });
  showLightboxPlace(startIndex, images.length);
  loadPictureInfo();
}

export function closeLightbox() {
  hideLightbox();
  state.lightbox.images = [];
  state.lightbox.currentIndex = 0;
  state.lightbox.from = null;
  forgetPictureInfo();
}

// No wrap-around: past either end nothing happens.
export function navigateLightbox(direction) {
  const next = state.lightbox.currentIndex + direction;
  if (next < 0 || next >= state.lightbox.images.length) return;
  state.lightbox.currentIndex = next;
  showLightboxImage(state.lightbox.images[next]);
  showLightboxPlace(next, state.lightbox.images.length);
  loadPictureInfo();
}

// The information panel opens and closes for this picture and every later one, until the
// page is loaded again.
export function toggleLightboxInfo() {
  state.lightbox.infoOpen = !state.lightbox.infoOpen;
  showLightboxInfoOpen(state.lightbox.infoOpen);
  if (state.lightbox.infoOpen) loadPictureInfo();
  else forgetPictureInfo();
}

// An answer still under way for a picture no longer shown is dropped when it comes.
function forgetPictureInfo() {
  state.lightbox.infoRun += 1;
  state.lightbox.info = null;
}

// Asks the host what the picture shown holds (its path, then what the generator stored in
// it), while the information panel is open, and has the panel show it.
async function loadPictureInfo() {
  forgetPictureInfo();
  const url = state.lightbox.images[state.lightbox.currentIndex];
  if (!state.lightbox.infoOpen || !url) return;
  const run = state.lightbox.infoRun;
  showPictureInfoReading();
  let info;
  try {
    if (!hasHost()) throw t('sampleNothingOnDisk');
    const path = await invoke('get_file_path', { assetUrl: url });
    info = await invoke('read_image_info', { path });
    if (info === null || typeof info !== 'object') throw new Error('no answer');
  } catch (error) {
    if (run !== state.lightbox.infoRun) return;
    console.error('Error reading the picture information:', error);
    showPictureInfoFailure(hostErrorText(error));
    return;
  }
  if (run !== state.lightbox.infoRun) return;
  state.lightbox.info = info;
  showPictureInfo(info, hasGenerationData(info));
}

// The texts the panel's copy buttons take from the picture shown.
const pictureTexts = {
  prompt: (info) => info.prompt,
  seed: (info) => info.seed,
  all: (info) => (hasGenerationData(info) ? parametersText(info) : null),
};

// Copies the prompt, the seed or all of the picture's generation data (`what`: prompt, seed,
// all) to the clipboard, and says so. Runs in the click's handler, which the clipboard needs:
// nothing is awaited before the copy starts.
export async function copyPictureText(what) {
  const info = state.lightbox.info;
  const text = info ? pictureTexts[what](info) : null;
  if (text === null || text === undefined || text === '') return;
  if (await copyText(String(text))) showToast(t('copied'));
}

// The picture's prompt becomes the short prompt of the item whose gallery it is in, as if
// saved in the prompt editor; the lightbox stays, and a short note says it was saved.
export async function usePictureAsShortPrompt() {
  const prompt = state.lightbox.info?.prompt;
  if (!prompt || !takesShortPrompt()) return;
  const item = state.currentItem;
  if (!(await confirmReplacingPrompt(item.shortPrompt ?? '', prompt.trim()))) return;
  // The page may have moved on while it asked.
  if (state.currentItem !== item) return;
  if (await saveShortPrompt(prompt.trim(), 'lightbox-use-prompt')) showToast(t('shortPromptSaved'));
}

// Shows the file of the picture in the lightbox in the file manager; the lightbox stays.
export async function revealCurrentImage() {
  const url = state.lightbox.images[state.lightbox.currentIndex];
  if (!hasHost() || !url) return;
  try {
    const path = await invoke('get_file_path', { assetUrl: url });
    await invoke('reveal_in_finder', { path });
  } catch (error) {
    console.error('Error revealing file:', error);
    tell(failureText('errorRevealing', error));
  }
}

// ---------------------------------------------------------------------------------------
// The host's events: the search index and the library on disk
// ---------------------------------------------------------------------------------------

export function indexProgress(value) {
  const read = Number(value?.read);
  const total = Number(value?.total);
  state.indexProgress = Number.isFinite(read) && Number.isFinite(total) ? { read, total } : null;
  showIndexProgress(state.indexProgress);
}

// Said once for each root folder.
export function liveUpdatesOff() {
  const root = state.rootFolder ?? '';
  if (state.liveUpdatesOffShown.has(root)) return;
  state.liveUpdatesOffShown.add(root);
  showToast(t('liveUpdatesOff'));
}

// The changes not yet read, gathered while an earlier one is read: the items by category and
// folder name, and whether the whole library is to be read again.
let pendingChange = null;
let followingLibrary = false;

// Folders or records changed on disk: the items named are read again (or, when `whole`, the
// whole library), one change after the other, and the page is drawn again where the user is.
export function libraryChanged(change) {
  if (!hasHost() || state.sample || !state.rootFolder) return;
  pendingChange ??= { items: new Map(), whole: false };
  if (change?.whole) pendingChange.whole = true;
  // The items are named by their folders.
  for (const item of Array.isArray(change?.items) ? change.items : []) {
    if (typeof item?.category !== 'string' || typeof item?.name !== 'string') continue;
    pendingChange.items.set(JSON.stringify([item.category, item.name]), { category: item.category, name: item.name });
  }
  if (!followingLibrary) followLibrary();
}

async function followLibrary() {
  followingLibrary = true;
  try {
    while (pendingChange) {
      const change = pendingChange;
      pendingChange = null;
      await readChange(change);
    }
  } finally {
    followingLibrary = false;
  }
}

// Removes the entry of `category` in the folder `folder`; answers whether there was one.
function removeItem(category, folder) {
  const list = state.data[category];
  const index = Array.isArray(list) ? list.findIndex((entry) => folderOf(entry) === folder) : -1;
  if (index >= 0) list.splice(index, 1);
  return index >= 0;
}

// Whether two values read from JSON are alike, whatever the order of their keys.
function alike(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => Object.hasOwn(b, key) && alike(a[key], b[key]));
}

// Puts `record`, the item in the folder `folder`, in place of the entry of that folder; a
// record not yet in the list joins it at its end. Answers whether the list changed: an entry
// alike to the record stays as it is.
function putItem(category, folder, record) {
  const list = state.data[category];
  if (!Array.isArray(list)) return false;
  const index = list.findIndex((entry) => folderOf(entry) === folder);
  if (index < 0) list.push(record);
  else if (alike(list[index], record)) return false;
  else list[index] = record;
  return true;
}

// Reads the items of `change` again and puts them in the page's copy of the library. Items gone
// go first, so that an item renamed on disk (gone under its old folder name, there under its
// new one) is not removed after it came back. An item gone whose entry is not found by its
// folder, an item that cannot be read and a `whole` change read the whole library again. Only what changed is drawn again: a record read as the
// page has it (an item the page itself has just created, say) leaves the page as it is.
async function readChange({ items, whole }) {
  const asked = [...items.values()];
  const current = state.currentItem;
  const before = current && findItem(current.type, folderOf(current));
  let records = null;
  if (!whole) {
    try {
      records = await Promise.all(asked.map(({ category, name }) => invoke('scan_item', { category, name })
        .then((record) => withDefaults(category, record, name))));
    } catch (error) {
      console.error('Error reading a changed item, reading the whole library:', error);
    }
  }
  if (state.sample) return;
  const found = (record) => record !== null && typeof record === 'object';
  const changed = new Set();
  if (records) {
    for (const { category, name } of asked.filter((_, i) => !found(records[i]))) {
      if (removeItem(category, name)) changed.add(category);
      else records = null;
    }
  }
  if (records) {
    asked.forEach(({ category, name }, i) => {
      if (found(records[i]) && putItem(category, name, records[i])) changed.add(category);
    });
  } else {
    let fresh;
    // A change of the whole library may be the library folder itself gone or back.
    await checkLibrary();
    try {
      fresh = libraryWithDefaults(await invoke('scan_structure', {}));
    } catch (error) {
      // The page keeps what it shows; Refresh says what went wrong.
      console.error('Error reading the library again:', error);
      return;
    }
    for (const category of new Set([...Object.keys(state.data ?? {}), ...Object.keys(fresh ?? {})])) {
      if (!alike(state.data?.[category], fresh?.[category])) changed.add(category);
    }
    if (changed.size > 0) state.data = fresh;
  }
  if (changed.size > 0) redrawInPlace(before, changed);
}

// The page drawn from the library as now read, where the user was: the grid at its scroll
// (filtered by the search) when its tab's list `changed`, the item page at its scroll when its
// item changed (back to the grid when the item is gone), the lightbox on its picture; dialogs
// stay as they are.
function redrawInPlace(before, changed) {
  const home = state.currentView === 'home';
  if (changed.has(state.currentTab)) {
    // A hidden grid is drawn for the way back.
    if (home) keepingScroll(renderCards);
    else renderCards();
  }
  const current = state.currentItem;
  if (!home && current) {
    const found = findItem(current.type, folderOf(current));
    if (!found) goBack();
    else if (!alike(found, before) || (current.type !== 'projekte' && changed.has('projekte'))) showCurrentItemAgain();
  }
  followLightbox();
}

// A gallery's picture in the lightbox stays shown while the gallery holds it, with the
// gallery as now read around it; when it is gone, the picture now in its place shows (the
// one before it when it was the last); when the gallery is empty or gone, the lightbox closes.
// The search's pictures stay as they are until the search is asked again.
function followLightbox() {
  const box = state.lightbox;
  if (box.images.length === 0 || !box.from) return;
  const item = findItem(box.from.type, box.from.folder);
  const images = item?.[box.from.gallery] ?? [];
  const index = images.indexOf(box.images[box.currentIndex]);
  if (index >= 0) {
    box.images = images;
    box.currentIndex = index;
  } else if (images.length === 0) {
    closeLightbox();
  } else {
    box.images = images;
    box.currentIndex = Math.min(box.currentIndex, images.length - 1);
    showLightboxImage(images[box.currentIndex]);
    loadPictureInfo();
  }
  if (box.images.length > 0) showLightboxPlace(box.currentIndex, box.images.length);
}
