// The training-set export's page logic: what the export dialog proposes (the trigger word, the
// repeat count, the target folder used last), the arguments of export_training_set, where the
// export goes and the texts that report it. No DOM here: the dialog is views/training-set.js.
import { folderOf } from './folders.js';
import { formatNumber, t } from './translations.js';

export const defaultRepeats = 10;
export const defaultCaptionSource = 'shortPrompt';

// The target folder of the last export that was made, kept as the page keeps its language.
export const EXPORT_FOLDER_STORAGE_KEY = 'quorivane-export-folder';

// The trigger word proposed for an item: its name in lower case, white space as "_".
export function defaultTrigger(name) {
  return String(name).trim().toLowerCase().replace(/\s+/g, '_');
}

// The arguments of export_training_set for the character or location `item` ({name, folder, type}:
// the host finds it by its folder)
// from what the dialog holds (`fields`: trigger, repeats and targetFolder as typed,
// captionSource). Trigger and folder lose the white space at their ends; the repeat count is
// sent as the number typed, and the host judges it. Null while something is missing: an empty
// trigger or folder, a repeat count that is no number.
export function exportRequest(item, fields) {
  const trigger = fields.trigger.trim();
  const targetFolder = fields.targetFolder.trim();
  const repeats = fields.repeats.trim() === '' ? NaN : Number(fields.repeats);
  if (trigger === '' || targetFolder === '' || !Number.isFinite(repeats)) return null;
  return {
    category: item.type === 'personen' ? 'personen' : 'orte',
    name: folderOf(item),
    targetFolder,
    trigger,
    repeats,
    captionSource: fields.captionSource === 'picture' ? 'picture' : 'shortPrompt',
  };
}

// The folder an export of `request` makes: "<target>/<repeats>_<trigger>".
export function exportDestination(request) {
  const target = request.targetFolder.replace(/\/+$/, '');
  return `${target}/${request.repeats}_${request.trigger}`;
}

// "Exported N pictures", for a count the host answered.
export function exportedText(count) {
  return count === 1 ? t('exportedOne') : t('exportedMany').replace('{n}', formatNumber(count));
}

// What the progress bar says: `done` of `total` pictures, or that the export has begun.
export function exportProgressText(progress) {
  if (!progress) return t('exportStarting');
  return t('exportProgress')
    .replace('{done}', formatNumber(progress.done))
    .replace('{total}', formatNumber(progress.total));
}

// The host's progress event as {done, total}, or null when it is not one.
export function exportProgressOf(value) {
  const done = Number(value?.done);
  const total = Number(value?.total);
  return Number.isFinite(done) && Number.isFinite(total) && total > 0 ? { done: Math.min(done, total), total } : null;
}

export function rememberedExportFolder() {
  try {
    return localStorage.getItem(EXPORT_FOLDER_STORAGE_KEY) ?? '';
  } catch {
    return '';
  }
}

export function rememberExportFolder(folder) {
  try {
    localStorage.setItem(EXPORT_FOLDER_STORAGE_KEY, folder);
  } catch (error) {
    // Without storage the next export proposes no folder; this one is made all the same.
    console.warn('Export folder not stored:', error);
  }
}
