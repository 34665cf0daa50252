// Pictures that can be told on the screen by their colour, and what the benchmarks and the
// big gallery's window test read from the screen and from /proc:
//  - greenPng(): a 1024 × 1024 PNG in spring green, a hue nothing else on these screens has
//    (bench/screen_share.c says which colours count);
//  - ScreenSampler: the share of a rectangle of the screen in that colour, read back by
//    quorivane-screen-share at a set interval;
//  - projectLibrary(): a library of one project whose Shots hold N hard links to one picture;
//  - cloneThumbnails(): the shared thumbnail cache filled for many pictures from the one
//    thumbnail made of their common file;
//  - treeMemory(): PSS and RSS of a process and all its descendants.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  copyFileSync, existsSync, linkSync, mkdirSync, readdirSync, readFileSync, statSync, utimesSync, writeFileSync,
} from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.QUORIVANE_DASHBOARD
  ? dirname(resolve(process.env.QUORIVANE_DASHBOARD)) : join(here, '..', 'build');
export const screenShareBinary = process.env.QUORIVANE_SCREEN_SHARE ??
  join(buildDir, 'bench', 'quorivane-screen-share');
export const makeLibraryBinary = process.env.QUORIVANE_MAKE_LIBRARY ??
  join(buildDir, 'quorivane-make-library');

const crcTable = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
function crc32(bytes) {
  let c = -1;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}
function pngChunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
const pngSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// A 1024 × 1024 RGB PNG in spring green (red 0-46, green 176-254, blue 72-134): gradients
// with a few bits of noise, about as large on disk as a generator's picture (1.5 to 2 MB).
export function greenPng(size = 1024) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;  // bit depth
  header[9] = 2;  // RGB
  const row = 1 + size * 3;
  const raw = Buffer.alloc(row * size);
  let noise = 1;
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      noise = (Math.imul(noise, 1664525) + 1013904223) >>> 0;
      const at = y * row + 1 + x * 3;
      raw[at] = ((x >> 5) & 0x1f) + (noise >>> 28);
      raw[at + 1] = 176 + ((y >> 4) & 0x3f) + ((noise >>> 24) & 0xf);
      raw[at + 2] = 72 + (((x + y) >> 6) & 0x1f) + ((noise >>> 19) & 0x1f);
    }
  }
  return Buffer.concat([pngSignature, pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(raw, { level: 6 })), pngChunk('IEND', Buffer.alloc(0))]);
}

// The file name of the picture `index` (from 0) of a gallery: zero-padded, so that name order
// (the page's and a picture viewer's) is number order.
export const shotName = (index) => `shot ${String(index + 1).padStart(6, '0')}.png`;

// A library in `dir` (made by quorivane-make-library: one project, nothing else) whose
// project's Shots hold `count` pictures, each under its own name, all hard links to copies of
// `source`. Answers the Shots folder.
export function projectLibrary(dir, count, source) {
  const run = spawnSync(makeLibraryBinary, [dir, '--characters', '0', '--locations', '0', '--projects', '1',
                                            '--pictures', '0', '--videos', '0'], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`quorivane-make-library failed: ${run.stderr}`);
  const projects = join(dir, 'Projects');
  const [project] = readdirSync(projects);
  const shots = join(projects, project, 'Shots');
  mkdirSync(shots, { recursive: true });
  // The names are links to copies of `source` of the library's own beside it, a copy for
  // each 60,000 (a file takes at most 65,000 names on ext4), with the source's time (so that
  // a thumbnail of one is current for all).
  const { atime, mtime } = statSync(source);
  let target;
  for (let i = 0; i < count; ++i) {
    if (i % 60_000 === 0) {
      target = `${dir}-picture-${i / 60_000}.png`;
      copyFileSync(source, target);
      utimesSync(target, atime, mtime);
    }
    linkSync(target, join(shots, shotName(i)));
  }
  return { shots, project };
}

// The file:// URI of an absolute path as GLib's g_filename_to_uri writes it, for the plain
// names the benchmarks make (letters, digits, "/", ".", "-", "_", spaces).
export function fileUri(path) {
  if (!/^\/[A-Za-z0-9._/ -]*$/.test(path)) throw new Error(`not a plain path: ${path}`);
  return `file://${path.replaceAll(' ', '%20')}`;
}

// The texts of a PNG's tEXt chunks, and the chunks themselves.
function pngChunks(bytes) {
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    chunks.push({ type: bytes.toString('latin1', at + 4, at + 8), data: bytes.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return chunks;
}

// Fills `thumbnails` (a cache's `large/` or `x-large/` folder) with a thumbnail of every
// picture in `pictures`, all hard links to one file whose thumbnail `model` is (made by the
// app or anyone following the standard): the same pixels and texts, its Thumb::URI the
// picture's own, under the name the standard gives (MD5 of the URI). What the app or a picture
// viewer would have written for each, in a fraction of the time. Answers how many were written.
export function cloneThumbnails(model, pictures, thumbnails) {
  const chunks = pngChunks(readFileSync(model));
  const uriAt = chunks.findIndex((c) => c.type === 'tEXt' && c.data.toString('latin1').startsWith('Thumb::URI\0'));
  if (uriAt < 0) throw new Error(`${model} has no Thumb::URI`);
  const before = Buffer.concat([pngSignature, ...chunks.slice(0, uriAt).map((c) => pngChunk(c.type, c.data))]);
  const after = Buffer.concat(chunks.slice(uriAt + 1).map((c) => pngChunk(c.type, c.data)));
  mkdirSync(thumbnails, { recursive: true, mode: 0o700 });
  for (const picture of pictures) {
    const uri = fileUri(picture);
    const text = pngChunk('tEXt', Buffer.from(`Thumb::URI\0${uri}`, 'latin1'));
    writeFileSync(join(thumbnails, `${createHash('md5').update(uri).digest('hex')}.png`),
                  Buffer.concat([before, text, after]), { mode: 0o600 });
  }
  return pictures.length;
}

// The thumbnail in `thumbnails` of the picture at `path`, when there is one.
export function thumbnailOf(thumbnails, path) {
  const file = join(thumbnails, `${createHash('md5').update(fileUri(path)).digest('hex')}.png`);
  return existsSync(file) ? file : null;
}

// The process `root` and all its descendants, by /proc.
export function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    found.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return found;
}

function kib(text, name) {
  const match = new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text);
  return match ? Number(match[1]) : 0;
}

// PSS and RSS (MiB) of `root` and all its descendants (for the app: the UI process, WebKit's
// web and network processes and whatever else it started), and per process name. PSS shares
// the pages the processes have in common among them, so that the sum counts each page once
// (as smem does); RSS counts shared pages in every process.
export function treeMemory(root) {
  const result = { pss: 0, rss: 0, processes: [] };
  for (const pid of processTree(root)) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const pss = kib(rollup, 'Pss') / 1024;
      const rss = kib(rollup, 'Rss') / 1024;
      if (rss === 0) continue;  // a kernel thread or a process gone meanwhile
      result.pss += pss;
      result.rss += rss;
      result.processes.push({ pid, name, pss, rss });
    } catch {
      // gone meanwhile
    }
  }
  return result;
}

// Readings of a rectangle of the screen by quorivane-screen-share, every `interval` ms until
// stop(): each { at: Date.now() of the reading, share: picture pixels / pixels, hash: of all
// its pixels }.
export class ScreenSampler {
  constructor(rect, { interval = 100 } = {}) {
    this.rect = rect;
    this.readings = [];
    this.child = spawn(screenShareBinary, ['--interval', String(interval),
      String(rect.x), String(rect.y), String(rect.width), String(rect.height)],
    { stdio: ['ignore', 'pipe', 'pipe'] });
    this.errors = '';
    let rest = '';
    this.child.stdout.setEncoding('utf8').on('data', (chunk) => {
      const lines = (rest + chunk).split('\n');
      rest = lines.pop();
      for (const line of lines) {
        const [at, picture, total, hash] = line.split(' ');
        this.readings.push({ at: Number(at), share: Number(picture) / Number(total), hash });
      }
    });
    this.child.stderr.setEncoding('utf8').on('data', (chunk) => { this.errors += chunk; });
    this.ended = new Promise((done) => this.child.on('close', done));
  }

  // The readings since `from` (Date.now()), for the caller to look at while it runs.
  since(from) {
    return this.readings.filter((r) => r.at >= from);
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    await this.ended;
    if (this.readings.length === 0) throw new Error(`quorivane-screen-share read nothing: ${this.errors}`);
    return this.readings;
  }
}

// One reading of the rectangle: the share of its pixels in the pictures' colour.
export function screenShare(rect) {
  const run = spawnSync(screenShareBinary, ['--count', '1', String(rect.x), String(rect.y),
                                            String(rect.width), String(rect.height)], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`quorivane-screen-share failed: ${run.stderr}`);
  const [, picture, total] = run.stdout.trim().split(' ').map(Number);
  return picture / total;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Waits until the share of `rect` has stopped changing (readings `quiet` ms apart within
// `tolerance` of one another, three in a row) or `timeout` ms went by; answers the last share
// and whether it settled. The share once everything is drawn: what a reading is measured
// against.
export async function settledShare(rect, { quiet = 700, tolerance = 0.002, timeout = 60_000 } = {}) {
  const begin = Date.now();
  const shares = [screenShare(rect)];
  while (Date.now() - begin < timeout) {
    await sleep(quiet);
    shares.push(screenShare(rect));
    const last = shares.slice(-3);
    if (last.length === 3 && Math.max(...last) - Math.min(...last) <= tolerance) {
      return { share: last[2], settled: true };
    }
  }
  return { share: shares.at(-1), settled: false };
}

// Size on disk of a file, for the printout.
export const fileBytes = (path) => statSync(path).size;
