// What the app's own menu of a right-click offers, and what each entry does. A picture (of a
// gallery, the search, the lightbox) is a file: Open hands it to the system's program for it,
// Show in Folder shows it in the file manager, Copy Path and Copy Prompt (only when the picture
// holds a prompt) copy to the clipboard. A card: Open (as a click does) and Open Folder (the
// item's folder in the file manager). The menu itself is views/context-menu.js.
import { sampleOnly } from './controller.js';
import { itemFolderPath } from './folders.js';
import { failureText } from './host-errors.js';
import { hasHost, invoke } from './host.js';
import { state } from './state.js';
import { t } from './translations.js';
import { cardItem, openCard } from './views/cards.js';
import { copyText } from './views/clipboard.js';
import { showToast, tell } from './views/notice.js';

// Runs a hand-off to the desktop; a failure is shown under the text of `errorKey`.
async function handOff(command, args, errorKey) {
  try {
    await invoke(command, args);
  } catch (error) {
    console.error(`Error in ${command}:`, error);
    tell(failureText(errorKey, error));
  }
}

// Copies `text` and says so. Called from the entry's click or key, before anything is awaited.
async function copy(text) {
  if (await copyText(text)) showToast(t('copied'));
  else tell(t('errorCopying'));
}

// The picture's path and prompt are asked for before the menu shows, so that a copy can be
// made in the very click that chooses it.
async function pictureEntries(url) {
  if (!hasHost() || state.sample) return [];
  let path = null;
  let failure = null;
  try {
    path = await invoke('get_file_path', { assetUrl: url });
  } catch (error) {
    failure = error;
  }
  let prompt = null;
  if (typeof path === 'string') {
    try {
      const info = await invoke('read_image_info', { path });
      if (typeof info?.prompt === 'string' && info.prompt.trim() !== '') prompt = info.prompt;
    } catch (error) {
      // A picture that cannot be read has no prompt to copy; the rest of the menu stands.
      console.warn('No picture information for the menu:', error);
    }
  } else {
    path = null;
  }
  // Without its path the entries say why they cannot act.
  const withPath = (errorKey, act) => () => (path ? act(path) : tell(failureText(errorKey, failure ?? '')));
  const entries = [
    { label: t('menuOpen'), act: withPath('errorOpeningFile', (file) => handOff('open_file', { path: file }, 'errorOpeningFile')) },
    { label: t('menuShowInFolder'), act: withPath('errorRevealing', (file) => handOff('reveal_in_finder', { path: file }, 'errorRevealing')) },
    { label: t('menuCopyPath'), act: withPath('errorCopying', copy) },
  ];
  if (prompt !== null) entries.push({ label: t('menuCopyPrompt'), act: () => copy(prompt) });
  return entries;
}

function cardEntries(card) {
  const found = cardItem(card);
  if (!found) return [];
  const { item, tab } = found;
  return [
    { label: t('menuOpen'), act: () => openCard(card) },
    {
      label: t('menuOpenFolder'),
      act: () => {
        if (sampleOnly() || !hasHost() || !state.rootFolder) return;
        handOff('open_folder', { path: itemFolderPath(state.rootFolder, item, tab) }, 'errorOpeningFolder');
      },
    },
  ];
}

// The entries for what was right-clicked ({ kind: 'picture', url } or { kind: 'card', card }).
export function menuFor(target) {
  if (target.kind === 'picture') return pictureEntries(target.url);
  if (target.kind === 'card') return cardEntries(target.card);
  return [];
}
