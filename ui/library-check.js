// A library on a drive not mounted, or moved away, must not be made afresh by the page: a
// folder opened, an item created or pictures dropped would each create the whole path again, a
// second, empty library that the real one hides again when it comes back. So before anything
// that writes or creates, the root folder is looked at (library.js), and while it is missing
// the user hears why nothing happens.
import { t } from './translations.js';
import { showMessageDialog } from './views/message-dialog.js';

const missingText = (library) => `${t('libraryMissing')} ${library.rootFolder ?? ''}`.trim();

// Before a command that writes or creates: whether the root folder is there, asked afresh;
// when it is not, the message says so.
export async function libraryPresent(library) {
  if (await library.checkFolder()) return true;
  showMessageDialog(missingText(library));
  return false;
}

// For what must open at once (a dialog typed into right after the click): refuses while the
// root folder was missing when last looked at, and says why.
export function refuseWhileMissing(library) {
  if (!library.missing) return false;
  showMessageDialog(missingText(library));
  return true;
}

// What the sample library answers to anything that would open or change something on disk.
export function sayNothingOnDisk() {
  showMessageDialog(t('sampleNothingOnDisk'));
}
