// Start-up: takes the stored language, wires the views' events to what the page does
// (controller.js) and the host's drops to the import (drops.js), and shows the library. Only
// wiring here.

import {
  changeFolder, changeLanguage, chooseExportFolder, closeLightbox, closeTrainingSet, copyPictureText, copyPrompt,
  createLocation, createPerson, createProject, exportProgress, exportTrainingSet, filePathOf, goBack, gridShown,
  handleKeydown, indexProgress, libraryChanged, liveUpdatesOff, navigateLightbox, openCategoryFolder,
  openEditPromptModal, openExportFolder, openFolder, openLightbox, openNameTag, openNewModal,
  openProfile, openProjectFolder, openProjectModal, openRecordTag, openRootFolder, openSettings, openTrainingSet,
  openVideo, refreshData, renderCards, retryLibrary, revealCurrentImage, savePrompt,
  selectFolder, showItem, start, switchTab, toggleLightboxInfo, trainingSetChanged, usePictureAsShortPrompt,
} from './controller.js';
import { menuFor } from './context-menu.js';
import { dropFromHost, importDroppedFiles } from './drops.js';
import { chooseSort, showTabSort } from './sort-choice.js';
import { handOffFailed } from './hand-off-failures.js';
import { hasHost, onFilesDropped, onHostEvent } from './host.js';
import { indexUpdated, openFoundPicture, searchLeft, searchTyped, showMatchesIn } from './search-controller.js';
import { state } from './state.js';
import { handleReloadKeys } from './reload-keys.js';
import { loadLanguage } from './translations.js';
import { bindCards } from './views/cards.js';
import { bindContextMenu } from './views/context-menu.js';
import { bindDialogKeys } from './views/dialog-keys.js';
import { bindDialogs } from './views/dialogs.js';
import { bindDropZones } from './views/drop-zones.js';
import { bindFrame, bindKeys, markReady, whenParsed } from './views/frame.js';
import { bindItemPages } from './views/item-pages.js';
import { bindConfirm } from './views/confirm.js';
import { bindLightbox } from './views/lightbox.js';
import { bindMissingLibrary } from './views/missing-library.js';
import { bindNotice } from './views/notice.js';
import { bindRovingFocus } from './views/roving-focus.js';
import { bindSearch } from './views/search.js';
import { bindSort } from './views/sort.js';
import { bindTrainingSet } from './views/training-set.js';

loadLanguage();

// The grid, the drops, the right-click menu and the keys the engine would take for itself
// work from the first drawing on.
function wireGridAndDrops() {
  bindCards({ add: openNewModal, open: showItem, redraw: renderCards, shown: gridShown });
  bindDropZones({ drop: importDroppedFiles, hasPaths: hasHost });
  onFilesDropped(dropFromHost);
  bindContextMenu(menuFor);
  bindRovingFocus();
  bindKeys(handleReloadKeys);
}

function setupEventListeners() {
  bindFrame({ selectFolder, refresh: refreshData, openRootFolder, openSettings, switchTab, openCategoryFolder });
  bindNotice({ retry: retryLibrary });
  bindMissingLibrary({ choose: selectFolder, retry: refreshData });
  bindSort({ chosen: chooseSort });
  bindConfirm();
  bindItemPages({
    back: goBack,
    openFolder,
    openProjectFolder,
    openProfile,
    editProject: () => openProjectModal(state.currentItem),
    editPrompt: openEditPromptModal,
    copyPrompt,
    openPicture: openLightbox,
    filePathOf,
    openVideo,
    openRecordTag,
    openNameTag,
  });
  bindDialogs({ changeLanguage, openRootFolder, changeFolder, createPerson, createLocation, createProject, savePrompt });
  bindDialogKeys({ createPerson, createLocation, createProject, savePrompt });
  bindLightbox({
    close: closeLightbox,
    previous: () => navigateLightbox(-1),
    next: () => navigateLightbox(1),
    reveal: revealCurrentImage,
    toggleInfo: toggleLightboxInfo,
    copyPrompt: () => copyPictureText('prompt'),
    copySeed: () => copyPictureText('seed'),
    copyAll: () => copyPictureText('all'),
    usePrompt: usePictureAsShortPrompt,
  });
  bindSearch({ typed: searchTyped, left: searchLeft, openPicture: openFoundPicture, showTab: showMatchesIn });
  bindTrainingSet({
    open: openTrainingSet, changed: trainingSetChanged, choose: chooseExportFolder, start: exportTrainingSet,
    openFolder: openExportFolder, close: closeTrainingSet,
  });
  bindKeys(handleKeydown);
}

// The host's events, once the library shown is known: those sent before come now, in order.
function listenToHost() {
  onHostEvent('library-changed', libraryChanged);
  onHostEvent('index-progress', indexProgress);
  onHostEvent('index-updated', indexUpdated);
  onHostEvent('live-updates-off', liveUpdatesOff);
  onHostEvent('export-progress', exportProgress);
  onHostEvent('hand-off-failed', handOffFailed);
}

async function init() {
  wireGridAndDrops();
  showTabSort();
  await start();
  setupEventListeners();
  listenToHost();
  markReady();
}

whenParsed(init);
