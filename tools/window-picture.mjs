// Saves a picture of the app's main window once what the page just showed is painted.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

import { mainWindowPicture } from '../tests/e2e/x11.mjs';

export async function savePaintedWindow(session, pid, outFile) {
  // The pointer off the buttons, then two frames, so that what was just shown is painted.
  await session.execute('document.activeElement?.blur();');
  await session.executeAsync(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  mkdirSync(dirname(outFile), { recursive: true });
  writeFileSync(outFile, await mainWindowPicture(pid));
  console.log(outFile);
}
