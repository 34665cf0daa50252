// The scan benchmark's large library (2,800 items, 100,800 pictures), shared by the benchmarks
// that run the window on it: generated once with quorivane-make-library and stamped with the
// arguments it was made with, so that a later run (or the scan benchmark) uses it again.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { appBinary } from '../tests/e2e/webdriver.mjs';

const makeLibrary = process.env.QUORIVANE_MAKE_LIBRARY ?? join(dirname(appBinary), 'quorivane-make-library');
const largeLibraryArguments = '--characters 2000 --locations 500 --projects 300 --pictures 36 --videos 2';
export const largeLibrary = join(process.env.TMPDIR ?? tmpdir(), 'quorivane-scan-bench-library');
const largeStamp = '.scan-bench-library';

// Writes a library into `folder` with the writer's `args`.
export function generate(folder, args) {
  const run = spawnSync(makeLibrary, [folder, ...args], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`quorivane-make-library failed: ${run.stderr}`);
}

// The large library as it is, or generated and stamped; answers 'reused' or 'generated'. A folder
// of something else (a stamp of other arguments) is made anew.
export function prepareLargeLibrary() {
  const stamp = join(largeLibrary, largeStamp);
  const stamped = existsSync(stamp) ? readFileSync(stamp, 'utf8') : null;
  if (existsSync(largeLibrary) && readdirSync(largeLibrary).length > 0) {
    if (stamped === null || stamped === largeLibraryArguments) return 'reused';
    rmSync(largeLibrary, { recursive: true, force: true });
  }
  generate(largeLibrary, largeLibraryArguments.split(' '));
  writeFileSync(stamp, largeLibraryArguments);
  return 'generated';
}
