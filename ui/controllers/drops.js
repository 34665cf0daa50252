// Pictures dropped on the item shown: copied into the folder of the zone they were dropped
// on, the import reported, and the item drawn again with them. Which files are pictures and
// what the report says are dropped-files.js's.
import { dropFolderPath } from '../folders.js';
import { failureText } from '../host-errors.js';
import { libraryPresent, sayNothingOnDisk } from '../library-check.js';
import { importMessage, importReport, isImageFile } from '../dropped-files.js';

// `views`: dropZones, notice, messageDialog. `refresh()`: start-up's Refresh. `navigation`:
// the item page drawn again.
export function createDrops({ library, ui, views, refresh, navigation }) {
  const { dropZones, notice, messageDialog } = views;

  // Copies the dropped pictures among `files` ({path, name, type}, in drop order) into the
  // current item's folder of `folderType`, then shows the item afresh with them.
  async function importDroppedFiles(files, folderType) {
    const images = files.filter(isImageFile);
    if (images.length === 0) return;
    const item = ui.item;
    if (item && library.sample) {
      sayNothingOnDisk();
      return;
    }
    if (!item || !library.onHost() || !library.rootFolder) return;
    const targetFolder = dropFolderPath(library.rootFolder, item, folderType);
    if (!targetFolder) return;
    // Copying makes the target folder: never inside a library folder that is not there.
    if (!(await libraryPresent(library))) return;
    let report;
    try {
      report = importReport(await library.importFiles(images.map((file) => file.path), targetFolder));
    } catch (error) {
      messageDialog.showMessageDialog(failureText('errorCopyingFiles', error));
      return;
    }
    notice.showToast(importMessage(report));
    await refresh();
    // Whichever item is current by now is drawn afresh, where the user was on its page.
    navigation.showCurrentItemAgain();
  }

  return {
    importDroppedFiles,
    // With the host the window reports each drop with the files' paths; the zone is the one
    // under the drop point, and a drop outside every zone copies nothing.
    dropFromHost(files, x, y) {
      const folderType = dropZones.dropZoneAt(x, y);
      if (folderType !== null) importDroppedFiles(files, folderType);
    },
  };
}
