// Dropped files: which of them are pictures, and the message that reports their import. No
// DOM here: the drop zones and their highlight are a view's (views/drop-zones.js), the import
// itself the drops controller's.
import { pictureExtensions } from './layout.js';
import { t } from './translations.js';

// A picture by its name: one of the layout table's picture extensions, in any case.
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const imageExtensions = new RegExp(`\\.(${pictureExtensions.map(escaped).join('|')})$`, 'i');

export function isImageFile(file) {
  return (file.type ?? '').startsWith('image/') || imageExtensions.test(file.name ?? '');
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
