// Start-up: takes the stored language, wires the views' events to what the page does
// (controller.js) and the host's drops to the import (drops.js), and shows the library. Only
// wiring here.

import {
  changeFolder, changeLanguage, chooseExportFolder, closeLightbox, closeTrainingSet, copyPictureText, copyPrompt,
  createLocation, createPerson, createProject, exportProgress, exportTrainingSet, filePathOf, goBack, gridShown,
  handleKeydown, indexProgress, indexUpdated, libraryChanged, liveUpdatesOff, navigateLightbox, openCategoryFolder,
  openEditPromptModal, openExportFolder, openFolder, openFoundPicture, openLightbox, openNameTag, openNewModal,
  openProfile, openProjectFolder, openProjectModal, openRecordTag, openRootFolder, openSettings, openTrainingSet,
  openVideo, refreshData, renderCards, retryLibrary, revealCurrentImage, savePrompt, searchLeft, searchTyped,
  selectFolder, showItem, start, switchTab, toggleLightboxInfo, trainingSetChanged, usePictureAsShortPrompt,
} from './controller.js';
import { dropFromHost, importDroppedFiles } from './drops.js';
import { handOffFailed } from './hand-off-failures.js';
import { hasHost, onFilesDropped, onHostEvent } from './host.js';
import { state } from './state.js';
import { loadLanguage } from './translations.js';
import { bindCards } from './views/cards.js';
import { bindDialogs } from './views/dialogs.js';
import { bindDropZones } from './views/drop-zones.js';
import { bindFrame, bindKeys, markReady, whenParsed } from './views/frame.js';
import { bindItemPages } from './views/item-pages.js';
import { bindLightbox } from './views/lightbox.js';
import { bindNotice } from './views/notice.js';
import { bindSearch } from './views/search.js';
import { bindTrainingSet } from './views/training-set.js';

loadLanguage();

// The grid and the drops work from the first drawing on.
function wireGridAndDrops() {
  bindCards({ add: openNewModal, open: showItem, redraw: renderCards, shown: gridShown });
  bindDropZones({ drop: importDroppedFiles, hasPaths: hasHost });
  onFilesDropped(dropFromHost);
}

function setupEventListeners() {
  bindFrame({ selectFolder, refresh: refreshData, openRootFolder, openSettings, switchTab, openCategoryFolder });
  bindNotice({ retry: retryLibrary });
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
  bindSearch({ typed: searchTyped, left: searchLeft, openPicture: openFoundPicture });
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
  await start();
  setupEventListeners();
  listenToHost();
  markReady();
}

whenParsed(init);
