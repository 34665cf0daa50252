// Whether the saved library folder is there. A library on a drive not mounted, or moved away,
// must not be made afresh by the page: a folder opened, an item created or pictures dropped
// would each create the whole path again, a second, empty library that the real one hides
// again when it comes back. While it is missing the notice says so (views/missing-library.js)
// and nothing that writes or creates is sent. No DOM here.
import { hasHost, invoke } from './host.js';
import { state } from './state.js';
import { t } from './translations.js';
import { showMissingLibrary } from './views/missing-library.js';
import { tell } from './views/notice.js';

function setMissing(path) {
  state.libraryMissing = path !== null;
  showMissingLibrary(path);
}

// Asks the host whether the saved root folder is there, and shows or hides the notice.
// Answers whether it is. A check that fails or that the host does not know counts as there
// (an older host): the host's own refusals still hold then.
export async function checkLibrary() {
  if (!hasHost()) {
    setMissing(null);
    return true;
  }
  let answer = null;
  try {
    answer = await invoke('check_root_folder', {});
  } catch (error) {
    console.warn('The library folder could not be checked:', error);
  }
  const missing = answer?.exists === false && typeof answer?.rootFolder === 'string';
  setMissing(missing ? answer.rootFolder : null);
  return !missing;
}

const missingText = () => `${t('libraryMissing')} ${state.rootFolder ?? ''}`.trim();

// Before a command that writes or creates: whether the library folder is there, asked afresh;
// when it is not, the notice shows and the user is told why nothing happens.
export async function libraryPresent() {
  if (await checkLibrary()) return true;
  tell(missingText());
  return false;
}

// For what must open at once (a dialog typed into right after the click): refuses while the
// library folder was missing when last looked at, and says why.
export function refuseWhileMissing() {
  if (!state.libraryMissing) return false;
  tell(missingText());
  return true;
}
