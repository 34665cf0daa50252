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

// The repeat counts the host takes.
export const minRepeats = 1;
export const maxRepeats = 1000;

// Why the fields (`fields`: trigger, repeats and targetFolder as typed) cannot be exported as
// they are, as the host would refuse them, by field: a translation key, or null where the field
// is fine. The trigger word names a folder and begins each caption line: not empty, not only
// dots, no "/" and no control character; the count is a whole number in range; the target
// folder a full path.
export function exportProblems(fields) {
  const trigger = fields.trigger.trim();
  const repeats = fields.repeats.trim();
  const targetFolder = fields.targetFolder.trim();
  let triggerProblem = null;
  if (trigger === '') triggerProblem = 'triggerMissing';
  else if (/^\.+$/.test(trigger) || /[\/\u0000-\u001f\u007f]/.test(trigger)) triggerProblem = 'triggerUnusable';
  const count = /^\d+$/.test(repeats) ? Number(repeats) : NaN;
  const repeatsProblem = count >= minRepeats && count <= maxRepeats ? null : 'repeatsInvalid';
  let folderProblem = null;
  if (targetFolder === '') folderProblem = 'folderMissing';
  else if (!targetFolder.startsWith('/')) folderProblem = 'folderNotAbsolute';
  return { trigger: triggerProblem, repeats: repeatsProblem, targetFolder: folderProblem };
}

// The texts of exportProblems in the language shown, by field (null where the field is fine).
export function exportProblemTexts(fields) {
  const problems = exportProblems(fields);
  // The bounds as the host's own refusal writes them.
  const text = (key) => key && t(key).replace('{min}', String(minRepeats)).replace('{max}', String(maxRepeats));
  return { trigger: text(problems.trigger), repeats: text(problems.repeats), targetFolder: text(problems.targetFolder) };
}

// The arguments of export_training_set for the character or location `item` ({name, folder, type}:
// the host finds it by its folder)
// from what the dialog holds (`fields`: trigger, repeats and targetFolder as typed,
// captionSource). Trigger and folder lose the white space at their ends. Null while a field
// has a problem (exportProblems): Export waits for it.
export function exportRequest(item, fields) {
  const problems = exportProblems(fields);
  if (problems.trigger || problems.repeats || problems.targetFolder) return null;
  const trigger = fields.trigger.trim();
  const targetFolder = fields.targetFolder.trim();
  const repeats = Number(fields.repeats.trim());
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
  } catch {
    // Without storage the next export proposes no folder; this one is made all the same.
  }
}
