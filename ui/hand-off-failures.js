// A program the host started to open a folder or file can fail long after the command
// answered (no application for that kind of file, say); the host then sends
// "hand-off-failed" with the path handed and its name, and the user hears of it here.

import { t } from './translations.js';
import { tell } from './views/notice.js';

export function handOffFailed(failure) {
  const name = failure?.name ?? '';
  tell(t('handOffFailed').replace('{name}', () => name));
}
