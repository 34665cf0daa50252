// Start-up: takes the stored language, makes the library (the model) and one controller per
// feature, binds each view's events to them and the host's events to their listeners, and
// shows the library. Only wiring here: no controller knows another but through what it is
// given here.
import { createContextMenu } from './controllers/context-menu.js';
import { createDrops } from './controllers/drops.js';
import { createHandOffs } from './controllers/hand-offs.js';
import { createItemDialogs } from './controllers/item-dialogs.js';
import { createKeys } from './controllers/keys.js';
import { createLightbox } from './controllers/lightbox.js';
import { createLiveLibrary } from './controllers/live-library.js';
import { createNavigation } from './controllers/navigation.js';
import { createSearch } from './controllers/search.js';
import { createStartUp } from './controllers/start-up.js';
import { createTrainingSetExport } from './controllers/training-set-export.js';
import { events } from './events.js';
import { hasHost, invoke, onFilesDropped, onHostEvent } from './host.js';
import { createLibrary } from './library.js';
import { loadLanguage } from './translations.js';
import { createUiState } from './ui-state.js';
import * as cards from './views/cards.js';
import * as clipboard from './views/clipboard.js';
import { bindConfirm } from './views/confirm.js';
import { bindContextMenu } from './views/context-menu.js';
import { bindDialogKeys } from './views/dialog-keys.js';
import * as dialogs from './views/dialogs.js';
import * as dropZones from './views/drop-zones.js';
import * as frame from './views/frame.js';
import * as itemPages from './views/item-pages.js';
import * as lightboxView from './views/lightbox.js';
import * as messageDialog from './views/message-dialog.js';
import * as missingLibrary from './views/missing-library.js';
import * as notice from './views/notice.js';
import { bindRovingFocus } from './views/roving-focus.js';
import * as searchView from './views/search.js';
import * as sort from './views/sort.js';
import * as trainingSetView from './views/training-set.js';

loadLanguage();

const views = {
  cards, clipboard, dialogs, dropZones, frame, itemPages, lightbox: lightboxView, messageDialog, missingLibrary,
  notice, search: searchView, sort, trainingSet: trainingSetView,
};
const library = createLibrary({ invoke, hasHost });
const ui = createUiState();

// The grid asks the search what it finds, and the search draws the grid: each is handed the
// other once both are made.
const searchOfGrid = { found: (tab) => search.found(tab), outcome: (count) => search.outcome(count) };
const navigation = createNavigation({ library, ui, views, search: searchOfGrid });
const handOffs = createHandOffs({ library, ui, views });
const startUp = createStartUp({
  library, ui, views, navigation, redrawTexts: () => search.redrawTexts(),
});
const itemDialogs = createItemDialogs({ library, ui, views, navigation, selectFolder: startUp.selectFolder });
const lightbox = createLightbox({ library, ui, views, saveShortPrompt: itemDialogs.saveShortPrompt });
const search = createSearch({ library, ui, views, navigation, lightbox });
const trainingSet = createTrainingSetExport({ library, ui, views, openFolder: handOffs.openPath });
const liveLibrary = createLiveLibrary({ library, ui, views, navigation, lightbox });
const drops = createDrops({ library, ui, views, refresh: startUp.refresh, navigation });
const contextMenu = createContextMenu({ library, views, handOffs });
const keys = createKeys({ ui, views, refresh: startUp.refresh, lightbox, search, trainingSet });

// The grid, the drops, the right-click menu and the keys the engine would take for itself
// work from the first drawing on.
function wireGridAndDrops() {
  cards.bindCards({ add: itemDialogs.openNewItemDialog, open: navigation.showItem });
  dropZones.bindDropZones({ drop: drops.importDroppedFiles, hasPaths: hasHost });
  onFilesDropped(drops.dropFromHost);
  bindContextMenu(contextMenu.menuFor);
  bindRovingFocus();
  frame.bindKeys(keys.reloadKeys);
}

function setupEventListeners() {
  frame.bindFrame({
    selectFolder: startUp.selectFolder, refresh: startUp.refresh, openRootFolder: handOffs.openRootFolder,
    openSettings: itemDialogs.openSettings, switchTab: navigation.switchTab, openCategoryFolder: handOffs.openCategoryFolder,
  });
  notice.bindNotice({ retry: startUp.retry });
  missingLibrary.bindMissingLibrary({ choose: startUp.selectFolder, retry: startUp.refresh });
  sort.bindSort({ chosen: navigation.chooseSort });
  bindConfirm();
  itemPages.bindItemPages({
    back: navigation.goBack,
    openFolder: handOffs.openFolder,
    openProjectFolder: handOffs.openProjectFolder,
    openProfile: handOffs.openProfile,
    editProject: itemDialogs.editProject,
    editPrompt: itemDialogs.openEditPromptDialog,
    copyPrompt: itemDialogs.copyPrompt,
    openPicture: lightbox.open,
    openVideo: handOffs.openVideo,
    openRecordTag: navigation.openRecordTag,
    openNameTag: navigation.openNameTag,
  });
  const { createPerson, createLocation, createProject, savePrompt } = itemDialogs;
  dialogs.bindDialogs({
    changeLanguage: startUp.changeLanguage, openRootFolder: handOffs.openRootFolder, changeFolder: itemDialogs.changeFolder,
    createPerson, createLocation, createProject, savePrompt,
  });
  bindDialogKeys({ createPerson, createLocation, createProject, savePrompt });
  lightboxView.bindLightbox({
    close: lightbox.close,
    previous: () => lightbox.navigate(-1),
    next: () => lightbox.navigate(1),
    reveal: lightbox.reveal,
    toggleInfo: lightbox.toggleInfo,
    copyPrompt: () => lightbox.copyPictureText('prompt'),
    copySeed: () => lightbox.copyPictureText('seed'),
    copyAll: () => lightbox.copyPictureText('all'),
    usePrompt: lightbox.usePictureAsShortPrompt,
  });
  searchView.bindSearch({
    typed: search.typed, left: search.left, openPicture: search.openFoundPicture, showTab: search.showMatchesIn,
  });
  trainingSetView.bindTrainingSet({
    open: trainingSet.open, changed: trainingSet.changed, choose: trainingSet.chooseFolder, start: trainingSet.start,
    openFolder: trainingSet.openFolder, close: trainingSet.close,
  });
  frame.bindKeys(keys.pageKeys);
}

// The host's events, once the library shown is known: those sent before come now, in order.
function listenToHost() {
  onHostEvent(events.libraryChanged, liveLibrary.changed);
  onHostEvent(events.indexProgress, search.indexProgress);
  onHostEvent(events.indexUpdated, search.indexUpdated);
  onHostEvent(events.liveUpdatesOff, liveLibrary.updatesOff);
  onHostEvent(events.exportProgress, trainingSet.progress);
  onHostEvent(events.handOffFailed, handOffs.failed);
}

async function init() {
  wireGridAndDrops();
  navigation.showTabSort();
  await startUp.start();
  setupEventListeners();
  listenToHost();
  frame.markReady();
}

frame.whenParsed(init);
