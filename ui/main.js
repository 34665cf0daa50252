// Start-up: takes the stored language, wires the views' events to what the page does
// (controller.js) and the host's drops to the import (drops.js), and shows the library. Only
// wiring here.

import {
  changeFolder, changeLanguage, closeLightbox, copyPictureText, copyPrompt, createLocation, createPerson,
  createProject, filePathOf, goBack, gridShown, handleKeydown, navigateLightbox, openCategoryFolder,
  openEditPromptModal, openFolder, openLightbox, openNameTag, openNewModal, openProfile,
  openProjectFolder, openProjectModal, openRecordTag, openRootFolder, openSettings, openVideo,
  refreshData, renderCards, retryLibrary, revealCurrentImage, savePrompt, selectFolder, showItem,
  start, switchTab, toggleLightboxInfo, usePictureAsShortPrompt,
} from './controller.js';
import { dropFromHost, importDroppedFiles } from './drops.js';
import { hasHost, onFilesDropped } from './host.js';
import { state } from './state.js';
import { loadLanguage } from './translations.js';
import { bindCards } from './views/cards.js';
import { bindDialogs } from './views/dialogs.js';
import { bindDropZones } from './views/drop-zones.js';
import { bindFrame, bindKeys, markReady, whenParsed } from './views/frame.js';
import { bindItemPages } from './views/item-pages.js';
import { bindLightbox } from './views/lightbox.js';
import { bindNotice } from './views/notice.js';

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
  bindKeys(handleKeydown);
}

async function init() {
  wireGridAndDrops();
  await start();
  setupEventListeners();
  markReady();
}

whenParsed(init);
