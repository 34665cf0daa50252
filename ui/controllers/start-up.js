// Start-up: the host's saved root folder and its library, the welcome screen when none is
// saved, the sample library (under its notice) when the library cannot be read or there is no
// host; the folder chosen anew, Refresh, Retry, and the page's language.
import { failureText, hostErrorText } from '../host-errors.js';
import { setLanguage, t } from '../translations.js';

// `views`: frame, notice, missingLibrary, lightbox, messageDialog. `navigation`: the grid.
// `texts`: what else shows texts of its own to be drawn again in a new language.
export function createStartUp({ library, ui, views, navigation, redrawTexts }) {
  const { frame, notice, missingLibrary, lightbox, messageDialog } = views;

  library.subscribe((change) => {
    if (change.kind === 'folder') missingLibrary.showMissingLibrary(change.missing);
    // The sample library has no folder to be missing.
    if (change.kind === 'sample') missingLibrary.showMissingLibrary(null);
  });

  // `failure`, the host's error text, is given when the library could not be read: the notice
  // above the main area then shows it, with a Retry.
  function useSampleLibrary(failure) {
    library.useSample();
    notice.showSampleNotice(failure === undefined ? undefined : hostErrorText(failure));
  }

  function showMainApp() {
    frame.showMainScreen();
    navigation.renderCards();
  }

  async function loadLibrary() {
    await library.checkFolder();
    try {
      await library.read();
      notice.showSampleNotice(undefined);
    } catch (error) {
      useSampleLibrary(error ?? '');
    }
  }

  // Asks the host for the saved root folder and shows its library; the welcome screen when none
  // is saved; the sample library under the notice when the lookup or the scan fails.
  async function startWithHost() {
    let root;
    try {
      root = await library.lookUpRoot();
    } catch (error) {
      useSampleLibrary(error ?? '');
      showMainApp();
      return;
    }
    if (!root) {
      frame.showWelcomeScreen();
      return;
    }
    await loadLibrary();
    showMainApp();
  }

  function applyTranslations() {
    frame.translateMarkedElements();
    lightbox.labelRevealButton();
    redrawTexts();
    // The new-item card's label follows the language.
    if (ui.view === 'home') navigation.renderCards();
  }

  async function selectFolder() {
    if (!library.onHost()) {
      await messageDialog.showMessageDialog(t('demoMode'));
      useSampleLibrary();
      showMainApp();
      return;
    }
    let chosen;
    try {
      chosen = await library.chooseRoot(t('chooseLibraryFolderTitle'));
    } catch (error) {
      // The choice could not be made or kept (the settings file unwritable, say): what was
      // shown before stays.
      messageDialog.showMessageDialog(failureText('errorSelectingFolder', error));
      return;
    }
    if (!chosen) return;
    await loadLibrary();
    showMainApp();
  }

  return {
    // The library at start: the host's, or without the host the sample library.
    async start() {
      applyTranslations();
      if (library.onHost()) {
        await startWithHost();
      } else {
        useSampleLibrary();
        showMainApp();
      }
    },

    selectFolder,

    // The saved root folder is looked up again first, as at start: the settings may have
    // changed on disk (or the sample library shows, which knows none), and every path the page
    // builds after must be in the library it shows.
    async refresh() {
      if (!library.onHost()) {
        navigation.renderCards();
        return;
      }
      await startWithHost();
    },

    // The notice's Retry: the lookup and the scan of the start once more.
    async retry() {
      if (!library.onHost() || notice.retryBusy()) return;
      notice.setRetryBusy(true);
      try {
        await startWithHost();
      } finally {
        notice.setRetryBusy(false);
      }
    },

    changeLanguage(language) {
      setLanguage(language);
      applyTranslations();
    },
  };
}
