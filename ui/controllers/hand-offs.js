// Folders and files handed to the desktop: the file manager, the system's program for a file,
// the profile note; and what the user hears when such a program ends badly later.
import {
  categoryFolderPath, itemFolderPath, profilePath, projectFolder, subFolderPath, videoPath,
} from '../folders.js';
import { failureText } from '../host-errors.js';
import { invoke } from '../host.js';
import { libraryPresent, sayNothingOnDisk } from '../library-check.js';
import { t } from '../translations.js';

// Commands that make what they open when it is missing (the folder; the profile note), so
// never inside a library folder that is not there.
const creatingCommands = new Set(['open_folder', 'open_profile']);

// `views`: messageDialog.
export function createHandOffs({ library, ui, views }) {
  const say = views.messageDialog.showMessageDialog;

  // Hands something to the desktop through the host; a failure is shown under the text
  // `errorKey`.
  async function handOff(command, args, errorKey) {
    if (creatingCommands.has(command) && !(await libraryPresent(library))) return;
    try {
      await invoke(command, args);
    } catch (error) {
      say(failureText(errorKey, error));
    }
  }

  // Whether something of the library on disk can be handed over: the sample library says that
  // nothing on disk is touched.
  function onDisk() {
    if (library.sample) {
      sayNothingOnDisk();
      return false;
    }
    return library.onHost();
  }

  const openPath = (path) => handOff('open_folder', { path }, 'errorOpeningFolder');

  return {
    handOff,
    openPath,

    openRootFolder() {
      if (!onDisk() || !library.rootFolder) return undefined;
      return openPath(library.rootFolder);
    },

    openCategoryFolder(category) {
      const path = categoryFolderPath(library.rootFolder, category);
      if (path === null || !onDisk() || !library.rootFolder) return undefined;
      return openPath(path);
    },

    // A folder button of the item shown, by its data-folder.
    openFolder(folderType) {
      const item = ui.item;
      if (!item || !onDisk()) return undefined;
      const path = subFolderPath(library.rootFolder, item, folderType);
      return path === null ? undefined : openPath(path);
    },

    openProjectFolder() {
      const item = ui.item;
      if (!item || !onDisk() || !library.rootFolder) return undefined;
      return openPath(projectFolder(library.rootFolder, item));
    },

    // The folder of a card's item (its right-click menu).
    openItemFolder(item, tab) {
      if (!onDisk() || !library.rootFolder) return undefined;
      return openPath(itemFolderPath(library.rootFolder, item, tab));
    },

    // A video of the project shown, in the system's player for it.
    openVideo(name) {
      const item = ui.item;
      if (!item || !onDisk() || !library.rootFolder) return undefined;
      return handOff('open_file', { path: videoPath(library.rootFolder, item, name) }, 'errorOpeningFile');
    },

    openProfile() {
      const item = ui.item;
      if (!item || !onDisk()) return undefined;
      return handOff('open_profile', { path: profilePath(library.rootFolder, item), name: item.name }, 'errorOpeningProfile');
    },

    // A program the host started can fail long after the command answered (no application
    // for that kind of file, say); the host then names the path it handed.
    failed(failure) {
      const name = failure?.name ?? '';
      say(t('handOffFailed').replace('{name}', () => name));
    },
  };
}
