// What the app's own menu of a right-click offers, and what each entry does. A picture (of a
// gallery, the search, the lightbox) is a file: Open hands it to the system's program for it,
// Show in Folder shows it in the file manager, Copy Path and Copy Prompt (only when the picture
// holds a prompt) copy to the clipboard. A card: Open (as a click does) and Open Folder (the
// item's folder in the file manager). The menu itself is views/context-menu.js.
import { pathOfAssetUrl } from '../asset-urls.js';
import { failureText } from '../host-errors.js';
import { invoke } from '../host.js';
import { t } from '../translations.js';

// `views`: cards, clipboard, notice, messageDialog. `handOffs`: the hand-offs' handOff and
// openItemFolder.
export function createContextMenu({ library, views, handOffs }) {
  const { cards, clipboard, notice, messageDialog } = views;
  const say = messageDialog.showMessageDialog;

  // Copies `text` and says so. Called from the entry's click or key, before anything is awaited.
  async function copy(text) {
    if (await clipboard.copyText(text)) notice.showToast(t('copied'));
    else say(t('errorCopying'));
  }

  // The picture's path (read from its asset URL, else asked of the host, which says why a URL
  // names no file) and prompt are known before the menu shows, so that a copy can be made in
  // the very click that chooses it.
  async function pictureEntries(url) {
    if (!library.onDisk()) return [];
    let path = pathOfAssetUrl(url);
    let failure = null;
    if (path === null) {
      try {
        path = await invoke('get_file_path', { assetUrl: url });
      } catch (error) {
        failure = error;
      }
    }
    let prompt = null;
    if (typeof path === 'string') {
      try {
        const info = await invoke('read_image_info', { path });
        if (typeof info?.prompt === 'string' && info.prompt.trim() !== '') prompt = info.prompt;
      } catch {
        // A picture that cannot be read has no prompt to copy; the rest of the menu stands.
      }
    } else {
      path = null;
    }
    // Without its path the entries say why they cannot act.
    const withPath = (errorKey, act) => () => (path ? act(path) : say(failureText(errorKey, failure ?? '')));
    const entries = [
      { label: t('menuOpen'), act: withPath('errorOpeningFile', (file) => handOffs.handOff('open_file', { path: file }, 'errorOpeningFile')) },
      { label: t('menuShowInFolder'), act: withPath('errorRevealing', (file) => handOffs.handOff('reveal_in_finder', { path: file }, 'errorRevealing')) },
      { label: t('menuCopyPath'), act: withPath('errorCopying', copy) },
    ];
    if (prompt !== null) entries.push({ label: t('menuCopyPrompt'), act: () => copy(prompt) });
    return entries;
  }

  function cardEntries(card) {
    const found = cards.cardItem(card);
    if (!found) return [];
    const { item, tab } = found;
    return [
      { label: t('menuOpen'), act: () => cards.openCard(card) },
      { label: t('menuOpenFolder'), act: () => handOffs.openItemFolder(item, tab) },
    ];
  }

  return {
    // The entries for what was right-clicked ({ kind: 'picture', url } or { kind: 'card', card }).
    menuFor(target) {
      if (target.kind === 'picture') return pictureEntries(target.url);
      if (target.kind === 'card') return cardEntries(target.card);
      return [];
    },
  };
}
