// Whether a picture's prompt may replace the item's short prompt: a short prompt the user
// wrote is not lost to one click, so a non-empty one that differs is only replaced once the
// user has said yes. No DOM here: the question is views/confirm.js's.
import { t } from './translations.js';
import { askYesNo } from './views/confirm.js';

// Answers (a promise of) whether `next` may replace the short prompt `current`.
export function confirmReplacingPrompt(current, next) {
  if (current.trim() === '' || current === next) return Promise.resolve(true);
  return askYesNo({
    title: t('useAsShortPrompt'),
    text: t('replaceShortPromptQuestion'),
    quote: current,
    yes: t('replace'),
    no: t('cancel'),
  });
}
