// What the README's pictures of the real window share: a one-character library on drawn
// pictures, and saving the window once the page has painted.
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { metaText } from '../tests/e2e/webdriver.mjs';
import { mainWindowPicture } from '../tests/e2e/x11.mjs';

// Draws a square picture with ImageMagick (`drawing`: its arguments after the size).
export function drawPicture(file, size, drawing) {
  const drawn = spawnSync('convert', ['-size', `${size}x${size}`, ...drawing, file], { encoding: 'utf8' });
  if (drawn.status !== 0) throw new Error(`convert failed: ${drawn.stderr}`);
}

// A library in `home` holding the character Vicki with `shortPrompt`, saved as the root
// folder in the settings. Answers the root and Vicki's folder.
export function makeVickiLibrary(home, shortPrompt) {
  const root = join(home, 'Library');
  const vicki = join(root, 'Characters', 'Vicki');
  for (const folder of ['Foundation', 'Angles', 'Shots']) mkdirSync(join(vicki, folder), { recursive: true });
  for (const category of ['Locations', 'Projects']) mkdirSync(join(root, category), { recursive: true });
  writeFileSync(join(vicki, '_meta.json'), metaText('Vicki', shortPrompt, [], []));
  const settings = join(home, '.config', 'QuorivaneCharacterDashboard');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'config.json'), JSON.stringify({ rootFolder: root }));
  return { root, vicki };
}

export async function savePaintedWindow(session, pid, outFile) {
  // The pointer off the buttons, then two frames, so that what was just shown is painted.
  await session.execute('document.activeElement?.blur();');
  await session.executeAsync(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  mkdirSync(dirname(outFile), { recursive: true });
  writeFileSync(outFile, await mainWindowPicture(pid));
  console.log(outFile);
}
