// Dropped pictures: which of the dropped files are pictures, which folder of the item shown
// they are copied into, and the message that reports the import. No DOM here: the drop zones
// and their highlight are a view's (views/drop-zones.js).
import { refreshData, sampleOnly, showCurrentItemAgain } from './controller.js';
import { dropFolderPath } from './folders.js';
import { failureText } from './host-errors.js';
import { hasHost, invoke } from './host.js';
import { libraryPresent } from './library-check.js';
import { pictureExtensions } from './layout.js';
import { state } from './state.js';
import { t } from './translations.js';
import { dropZoneAt } from './views/drop-zones.js';
import { showToast, tell } from './views/notice.js';

// A picture by its name: one of the layout table's picture extensions, in any case.
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const imageExtensions = new RegExp(`\\.(${pictureExtensions.map(escaped).join('|')})$`, 'i');

export function isImageFile(file) {
  return (file.type ?? '').startsWith('image/') || imageExtensions.test(file.name ?? '');
}

// With the host the window reports each drop with the files' paths; the zone is the one under
// the drop point.
export function dropFromHost(files, x, y) {
  const folderType = dropZoneAt(x, y);
  if (folderType === null) {
    console.log('Files dropped outside the drop zones');
    return;
  }
  importDroppedFiles(files, folderType);
}

// Copies the dropped pictures among `files` ({path, name, type}, in drop order) into the
// current item's folder of `folderType`, then shows the item afresh with them.
export async function importDroppedFiles(files, folderType) {
  const images = files.filter(isImageFile);
  if (images.length === 0) {
    console.log('No image files dropped');
    return;
  }
  const host = hasHost();
  if (state.currentItem && sampleOnly()) {
    console.log('Cannot drop files on the sample library');
    return;
  }
  if (!state.currentItem || !host) {
    console.log('Cannot drop files: no current item or no host');
    return;
  }
  const targetFolder = getTargetFolderPath(folderType);
  if (!targetFolder) {
    console.log('No target folder for a drop on', folderType);
    return;
  }
  // Copying makes the target folder: never inside a library folder that is not there.
  if (!(await libraryPresent())) return;
  let report;
  try {
    report = importReport(await invoke('copy_files_to_folder',
                                       { files: images.map((file) => file.path), targetFolder, report: true }));
  } catch (error) {
    console.error('Error copying files:', error);
    tell(failureText('errorCopyingFiles', error));
    return;
  }
  console.log(`Copied ${report.copied} files to ${targetFolder}`);
  showToast(importMessage(report));
  await refreshData();
  // Whichever item is current by now is drawn afresh, where the user was on its page.
  showCurrentItemAgain();
}

// The folder a drop on a zone of `folderType` copies into, or null.
function getTargetFolderPath(folderType) {
  const item = state.currentItem;
  if (!item || !state.rootFolder || state.sample) return null;
  return dropFolderPath(state.rootFolder, item, folderType);
}

// The import's answer: {copied, trashed, keptBeside}, or from a host without the report the
// bare number copied.
export function importReport(answer) {
  const count = (value) => (Number.isSafeInteger(value) && value >= 0 ? value : 0);
  if (typeof answer === 'number') return { copied: count(answer), trashed: 0, keptBeside: 0 };
  return { copied: count(answer?.copied), trashed: count(answer?.trashed), keptBeside: count(answer?.keptBeside) };
}

function countText(count, oneKey, manyKey) {
  return count === 1 ? t(oneKey) : t(manyKey).replace('{n}', String(count));
}

// "2 pictures imported; 1 older picture of the same name moved to the trash", in the language
// of the moment.
export function importMessage({ copied, trashed, keptBeside }) {
  const parts = [countText(copied, 'importedOne', 'importedMany')];
  if (trashed > 0) parts.push(countText(trashed, 'trashedOne', 'trashedMany'));
  if (keptBeside > 0) parts.push(countText(keptBeside, 'keptBesideOne', 'keptBesideMany'));
  return parts.join('; ');
}
