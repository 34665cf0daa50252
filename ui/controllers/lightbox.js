// The lightbox: a gallery's pictures or the search's, one large at a time, its information
// panel (what the generator stored in the picture), the copies from it, its prompt taken as
// the item's short prompt, and its file shown in the file manager. Follows the library as it
// changes on disk (follow()).
import { pathOfAssetUrl } from '../asset-urls.js';
import { failureText, hostErrorText } from '../host-errors.js';
import { invoke } from '../host.js';
import { folderOf } from '../folders.js';
import { hasGenerationData, parametersText } from '../picture-info.js';
import { confirmReplacingPrompt } from '../prompt-choice.js';
import { t } from '../translations.js';

// The texts the panel's copy buttons take from the picture shown.
const pictureTexts = {
  prompt: (info) => info.prompt,
  seed: (info) => info.seed,
  all: (info) => (hasGenerationData(info) ? parametersText(info) : null),
};

// `views`: lightbox, notice, clipboard, messageDialog. `saveShortPrompt(prompt, buttonId)`:
// the item dialogs' way to save a short prompt.
export function createLightbox({ library, ui, views, saveShortPrompt }) {
  const { lightbox: view, notice, clipboard, messageDialog } = views;
  // The pictures (asset URLs) and the one shown; their files' paths where known beforehand
  // (the search's pictures), else null; whether the information panel is open (kept while the
  // page lives); the information of the picture shown once read, and the count of the reads
  // asked for, so that the answer to an older one is known as such. `from`: the gallery the
  // pictures are, { type, folder, gallery } (gallery: 'foundation', 'angles' or 'shots'), or
  // null for the search's pictures.
  const box = { images: [], paths: null, currentIndex: 0, infoOpen: false, info: null, infoRun: 0, from: null };

  // Only a character's or location's picture can give its item a short prompt.
  const takesShortPrompt = () => ui.item?.type === 'personen' || ui.item?.type === 'orte';

  // The file of the picture shown: known with the picture, read from its asset URL, else
  // asked of the host (which says why a URL names no file).
  function pathShown() {
    const url = box.images[box.currentIndex];
    const known = box.paths?.[box.currentIndex] ?? pathOfAssetUrl(url);
    if (typeof known === 'string') return Promise.resolve(known);
    return invoke('get_file_path', { assetUrl: url });
  }

  // An answer still under way for a picture no longer shown is dropped when it comes.
  function forgetPictureInfo() {
    box.infoRun += 1;
    box.info = null;
  }

  // Asks the host what the picture shown holds, while the information panel is open, and has
  // the panel show it.
  async function loadPictureInfo() {
    forgetPictureInfo();
    const url = box.images[box.currentIndex];
    if (!box.infoOpen || !url) return;
    const run = box.infoRun;
    view.showPictureInfoReading();
    let info;
    try {
      if (!library.onHost()) throw t('sampleNothingOnDisk');
      info = await invoke('read_image_info', { path: await pathShown() });
      if (info === null || typeof info !== 'object') throw t('pictureInfoNoAnswer');
    } catch (error) {
      if (run !== box.infoRun) return;
      view.showPictureInfoFailure(hostErrorText(error));
      return;
    }
    if (run !== box.infoRun) return;
    box.info = info;
    view.showPictureInfo(info, hasGenerationData(info));
  }

  // `paths`: the pictures' files, where known; `withInfo`: the information panel opens.
  function open(images, startIndex, { paths = null, withInfo = false } = {}) {
    if (withInfo) box.infoOpen = true;
    // A gallery's list is its item's record's own: the live library finds it there again.
    const item = ui.item;
    const gallery = item && ['foundation', 'angles', 'shots'].find((key) => item[key] === images);
    box.from = gallery ? { type: item.type, folder: folderOf(item), gallery } : null;
    box.images = images;
    box.paths = paths;
    box.currentIndex = startIndex;
    view.showLightbox(images[startIndex], { infoOpen: box.infoOpen, takesPrompt: takesShortPrompt() });
    view.showLightboxPlace(startIndex, images.length);
    loadPictureInfo();
  }

  function close() {
    view.hideLightbox();
    box.images = [];
    box.paths = null;
    box.currentIndex = 0;
    box.from = null;
    forgetPictureInfo();
  }

  // No wrap-around: past either end nothing happens.
  function navigate(direction) {
    const next = box.currentIndex + direction;
    if (next < 0 || next >= box.images.length) return;
    box.currentIndex = next;
    view.showLightboxImage(box.images[next]);
    view.showLightboxPlace(next, box.images.length);
    loadPictureInfo();
  }

  return {
    open,
    close,
    navigate,
    shown: () => box.images.length > 0,

    // The information panel opens and closes for this picture and every later one, until the
    // page is loaded again.
    toggleInfo() {
      box.infoOpen = !box.infoOpen;
      view.showLightboxInfoOpen(box.infoOpen);
      if (box.infoOpen) loadPictureInfo();
      else forgetPictureInfo();
    },

    // Copies the prompt, the seed or all of the picture's generation data (`what`: prompt,
    // seed, all), and says so. Runs in the click's handler, which the clipboard needs: nothing
    // is awaited before the copy starts.
    async copyPictureText(what) {
      const info = box.info;
      const text = info ? pictureTexts[what](info) : null;
      if (text === null || text === undefined || text === '') return;
      if (await clipboard.copyText(String(text))) notice.showToast(t('copied'));
    },

    // The picture's prompt becomes the short prompt of the item whose gallery it is in, as if
    // saved in the prompt editor; the lightbox stays, and a short note says it was saved.
    async usePictureAsShortPrompt() {
      const prompt = box.info?.prompt;
      if (!prompt || !takesShortPrompt()) return;
      const item = ui.item;
      if (!(await confirmReplacingPrompt(item.shortPrompt ?? '', prompt.trim()))) return;
      // The page may have moved on while it asked.
      if (ui.item !== item) return;
      if (await saveShortPrompt(prompt.trim(), 'lightbox-use-prompt')) notice.showToast(t('shortPromptSaved'));
    },

    // Shows the file of the picture shown in the file manager; the lightbox stays.
    async reveal() {
      const url = box.images[box.currentIndex];
      if (!library.onHost() || !url) return;
      try {
        await invoke('reveal_in_finder', { path: await pathShown() });
      } catch (error) {
        messageDialog.showMessageDialog(failureText('errorRevealing', error));
      }
    },

    // A gallery's picture stays shown while the gallery holds it, with the gallery as now read
    // around it; when it is gone, the picture now in its place shows (the one before it when it
    // was the last); when the gallery is empty or gone, the lightbox closes. The search's
    // pictures stay as they are until the search is asked again.
    follow() {
      if (box.images.length === 0 || !box.from) return;
      const item = library.findItem(box.from.type, box.from.folder);
      const images = item?.[box.from.gallery] ?? [];
      const index = images.indexOf(box.images[box.currentIndex]);
      if (index >= 0) {
        box.images = images;
        box.currentIndex = index;
      } else if (images.length === 0) {
        close();
      } else {
        box.images = images;
        box.currentIndex = Math.min(box.currentIndex, images.length - 1);
        view.showLightboxImage(images[box.currentIndex]);
        loadPictureInfo();
      }
      if (box.images.length > 0) view.showLightboxPlace(box.currentIndex, box.images.length);
    },
  };
}
