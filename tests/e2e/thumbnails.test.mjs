// Thumbnail URLs in the real window: asset URL + "?thumb=large" or "?thumb=x-large", answered
// from the desktop's thumbnail cache in the run's fresh HOME, made when missing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  copyFileSync, existsSync, linkSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { withTexts } from './png-texts.mjs';
import { assetUrl, waitFor, withApp } from './webdriver.mjs';

const limits = { timeout: 120_000 };

// Fetches each URL from the page, all at once; each answer as {status, type, body (Buffer)}.
// With `abort`, every fetch is called off right after it starts.
async function fetchAll(session, urls, { abort = false } = {}) {
  const answers = await session.executeAsync(`
    const [urls, abort, done] = arguments;
    Promise.all(urls.map(async (url) => {
      const controller = new AbortController();
      const pending = fetch(url, { signal: controller.signal });
      if (abort) controller.abort();
      try {
        const response = await pending;
        const body = new Uint8Array(await response.arrayBuffer());
        let binary = '';
        for (const byte of body) binary += String.fromCharCode(byte);
        return { status: response.status, type: response.headers.get('Content-Type'), body: btoa(binary) };
      } catch (error) {
        return { error: error.name };
      }
    })).then(done);`, [urls, abort]);
  return answers.map((answer) => (answer.error ? answer
    : { ...answer, body: Buffer.from(answer.body, 'base64') }));
}

// The size and the tEXt texts of a PNG.
function pngFacts(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'a PNG');
  const texts = {};
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'tEXt') {
      const nul = data.indexOf(0);
      texts[data.toString('latin1', 0, nul)] = data.toString('latin1', nul + 1);
    }
    at += 12 + length;
  }
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), texts };
}

// Where the cache keeps a picture's thumbnail: MD5 of its file URI (GLib's escaping, which
// Node's agrees with for these names).
function cached(home, folder, picture) {
  const md5 = createHash('md5').update(pathToFileURL(picture).href).digest('hex');
  return join(home, '.cache', 'thumbnails', folder, `${md5}.png`);
}

test('thumbnail URLs answer the cached thumbnail, made once, and the picture when none can be made', limits, async (t) => {
  await withApp(t, async (app) => {
    const { session, home } = app;
    const folder = join(home, 'Bibliothek', 'Characters', 'Zoë', 'Angles');
    mkdirSync(folder, { recursive: true });
    const picture = join(folder, 'front view é.png');
    execFileSync('convert', ['-size', '1024x768', 'gradient:red-blue', picture]);
    const original = readFileSync(picture);
    const url = assetUrl(picture);

    const [large, xLarge, plain] = await fetchAll(session, [`${url}?thumb=large`, `${url}?thumb=x-large`, url]);
    const mtime = String(Math.floor(statSync(picture).mtimeMs / 1000));
    for (const [answer, name, width, height] of [[large, 'large', 256, 192], [xLarge, 'x-large', 512, 384]]) {
      assert.equal(answer.status, 200, name);
      assert.equal(answer.type, 'image/png', name);
      const facts = pngFacts(answer.body);
      assert.deepEqual([facts.width, facts.height], [width, height], name);
      assert.deepEqual(facts.texts, { 'Thumb::URI': pathToFileURL(picture).href, 'Thumb::MTime': mtime,
                                      'Thumb::Size': String(original.length) }, name);
      // The answer is the file in the shared cache, private to the user.
      const file = cached(home, name, picture);
      assert.deepEqual(readFileSync(file), answer.body, name);
      assert.equal(statSync(file).mode & 0o777, 0o600, name);
      assert.equal(statSync(join(home, '.cache', 'thumbnails', name)).mode & 0o777, 0o700, name);
    }
    // Without a query the picture itself, as before.
    assert.equal(plain.status, 200);
    assert.deepEqual(plain.body, original);

    // An <img> shows it at its size.
    const shown = await session.executeAsync(`
      const [url, done] = arguments;
      const img = new Image();
      img.onload = () => done([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => done('not loaded');
      img.src = url;`, [`${url}?thumb=large`]);
    assert.deepEqual(shown, [256, 192]);

    // A thumbnail that matches the picture as it is now is answered as it is, whoever made
    // it: here the 512 px one, put where the 256 px one goes.
    writeFileSync(cached(home, 'large', picture), xLarge.body);
    const [reused] = await fetchAll(session, [`${url}?thumb=large`]);
    assert.deepEqual(reused.body, xLarge.body);

    // Only thumb=large and thumb=x-large are queries of asset URLs; a missing picture is not
    // found either way.
    const bad = ['?thumb=huge', '?thumb=', '?thumb=Large', '?size=large', '?thumb=large&x=1', '?',
                 '?thumb=normal'];
    const badAnswers = await fetchAll(session, [...bad.map((query) => url + query),
                                               `${assetUrl(join(folder, 'missing.png'))}?thumb=large`,
                                               `${assetUrl(folder)}?thumb=large`]);
    assert.deepEqual(badAnswers.map((answer) => answer.status), [...bad.map(() => 404), 404, 404]);

    // A file that is no picture is answered with itself, and recorded as failed.
    const notPicture = join(folder, 'notes.png');
    writeFileSync(notPicture, 'not a picture');
    const [asItself] = await fetchAll(session, [`${assetUrl(notPicture)}?thumb=large`]);
    assert.equal(asItself.status, 200);
    assert.equal(asItself.body.toString(), 'not a picture');
    const failures = join(home, '.cache', 'thumbnails', 'fail');
    assert.deepEqual(readdirSync(failures).length, 1);
    const record = join(failures, readdirSync(failures)[0],
                        cached(home, 'large', notPicture).split('/').pop());
    assert.equal(pngFacts(readFileSync(record)).texts['Thumb::URI'], pathToFileURL(notPicture).href);
    assert.equal(existsSync(cached(home, 'large', notPicture)), false);
  });
});

test('many thumbnails asked at once, some called off, all answered', limits, async (t) => {
  await withApp(t, async (app) => {
    const { session, home } = app;
    const folder = join(home, 'Bibliothek', 'Locations', 'Hafen', 'Shots');
    mkdirSync(folder, { recursive: true });
    const first = join(folder, 'shot 0.jpg');
    execFileSync('convert', ['-size', '1200x800', 'plasma:', first]);
    const pictures = [first];
    for (let i = 1; i < 24; ++i) {
      pictures.push(join(folder, `shot ${i}.jpg`));
      copyFileSync(first, pictures[i]);
    }
    const urls = pictures.map((picture) => `${assetUrl(picture)}?thumb=large`);

    // A page scrolled past: every request called off as soon as it is made.
    const abandoned = await fetchAll(session, urls, { abort: true });
    assert.ok(abandoned.every((answer) => answer.error === 'AbortError'));
    // Then asked for good, each picture three times over, all in flight together.
    const answers = await fetchAll(session, [...urls, ...urls, ...urls]);
    for (const [index, answer] of answers.entries()) {
      const picture = pictures[index % pictures.length];
      assert.equal(answer.status, 200, picture);
      const facts = pngFacts(answer.body);
      assert.deepEqual([facts.width, facts.height], [256, 171], picture);
      assert.equal(facts.texts['Thumb::URI'], pathToFileURL(picture).href);
      assert.deepEqual(answer.body, readFileSync(cached(home, 'large', picture)), picture);
    }
    // No temporary file left in the cache.
    assert.deepEqual(readdirSync(join(home, '.cache', 'thumbnails', 'large'))
      .filter((name) => name.startsWith('.')), []);
  });
});

// `count` pictures in `folder`, each a name of its own (so a URL and a thumbnail of its own) for
// one 1200 x 800 JPEG: "<prefix> 0.jpg", "<prefix> 1.jpg", ...
function pictureNames(folder, prefix, count) {
  mkdirSync(folder, { recursive: true });
  const first = join(folder, `${prefix} 0.jpg`);
  execFileSync('convert', ['-size', '1200x800', 'plasma:', first]);
  const pictures = [first];
  for (let i = 1; i < count; ++i) {
    pictures.push(join(folder, `${prefix} ${i}.jpg`));
    linkSync(first, pictures[i]);
  }
  return pictures;
}

const thumbnailsMade = (home) => readdirSync(join(home, '.cache', 'thumbnails', 'large'))
  .filter((name) => !name.startsWith('.'));

// The page side of the tests below: pictures shown as <img>s in a box of their own, each call
// one burst given in one task, as the galleries give their tiles a `src`. window.shown keeps
// the order in which the <img>s finished loading, by name.
const showPictures = (session, pictures) => session.execute(`
  const [pictures] = arguments;
  let box = document.getElementById('thumbnail-test');
  if (!box) {
    box = document.createElement('div');
    box.id = 'thumbnail-test';
    box.style.cssText = 'position: fixed; left: 0; top: 0; width: 64px; height: 64px; overflow: hidden';
    document.body.append(box);
    window.shown = [];
  }
  for (const [name, url] of pictures) {
    const img = new Image();
    img.onload = () => window.shown.push(name);
    img.onerror = () => window.shown.push('failed ' + name);
    img.dataset.name = name;
    img.src = url;
    box.append(img);
  }`, [pictures]);
const shown = (session) => session.execute('return window.shown;');
const asked = (pictures, prefix) => pictures.map((picture, i) => [`${prefix}${i}`, `${assetUrl(picture)}?thumb=large`]);

test('thumbnails the page called off before their turn are never made', limits, async (t) => {
  await withApp(t, async (app) => {
    const { session, home } = app;
    const folder = join(home, 'Bibliothek', 'Projects', 'Big', 'Shots');
    const kept = pictureNames(folder, 'kept', 10);
    const far = pictureNames(folder, 'far', 290);
    // WebKit goes on loading an <img> whose src is taken away or that leaves the page; it lets
    // go of a fetch() called off, and the host hears of that.
    const fetchAll = (pictures, name) => session.execute(`
      const [urls, name] = arguments;
      window[name] = urls.map((url) => {
        const controller = new AbortController();
        const load = { controller, done: false };
        fetch(url, { signal: controller.signal }).then((response) => response.arrayBuffer())
          .then(() => { load.done = true; }, () => {});
        return load;
      });`, [pictures.map((picture) => `${assetUrl(picture)}?thumb=large`), name]);
    const isMade = (picture) => existsSync(cached(home, 'large', picture));
    // Ten asked, then 290 more in a newer burst, which go first; once the makers are at work
    // on those, they are all called off at once.
    await fetchAll(kept, 'kept');
    await sleep(200);
    await fetchAll(far, 'far');
    await waitFor(() => far.some(isMade), { timeout: 60_000, what: 'the first of the 290' });
    await session.execute('window.far.forEach((load) => load.controller.abort());');
    const madeBefore = far.filter(isMade).length;
    await waitFor(() => session.execute('return window.kept.every((load) => load.done);'),
                  { timeout: 60_000, what: 'the ten kept' });
    // Had the 290 stayed in the queue, they would have been made before the older ten. Only
    // those being made when the page let go (two makers) may have been finished since.
    assert.ok(kept.every(isMade));
    // A making under way when the ten were done may still end: the cache is read once it is
    // the same twice, half a second apart.
    let count = -1;
    await waitFor(() => {
      const now = thumbnailsMade(home).length;
      const still = now === count;
      count = now;
      return still;
    }, { interval: 500, what: 'the makings under way to end' });
    const madeFar = far.filter(isMade).length;
    assert.ok(madeFar <= madeBefore + 3, `${madeFar} of the 290 made, ${madeBefore} when called off`);
    assert.equal(thumbnailsMade(home).length, kept.length + madeFar);
  });
});

test('the newest burst of thumbnails is made first, and a cached one waits for no making', limits, async (t) => {
  await withApp(t, async (app) => {
    const { session, home } = app;
    const folder = join(home, 'Bibliothek', 'Projects', 'Big', 'Shots');
    const older = pictureNames(folder, 'older', 60);
    const newer = pictureNames(folder, 'newer', 6);
    await showPictures(session, asked(older, 'A'));
    // The page scrolls on: a new screen, while the older burst is still being made.
    await waitFor(async () => (await shown(session)).length > 0, { timeout: 60_000, what: 'the first of the older' });
    await showPictures(session, asked(newer, 'B'));
    await waitFor(async () => (await shown(session)).length === older.length + newer.length,
                  { timeout: 120_000, what: 'every thumbnail' });
    const order = await shown(session);
    assert.ok(order.every((name) => !name.startsWith('failed')), order.join());
    const olderFirst = order.slice(0, order.lastIndexOf(`B${newer.length - 1}`) + 1).filter((name) => name.startsWith('A'));
    // Those finished or being made when the newer burst came come before it; most come after.
    assert.ok(olderFirst.length < older.length / 2, `older done before the newer burst: ${order.join()}`);

    // A picture whose thumbnail is in the cache, as Xfce's tumbler writes it (MTime with its
    // microseconds), asked last after 200 that have to be made, in one burst: answered
    // before them.
    const warm = join(folder, 'warm.png');
    execFileSync('convert', ['-size', '800x800', 'xc:green', warm]);
    const { mtimeNs } = statSync(warm, { bigint: true });
    const mtime = `${mtimeNs / 1_000_000_000n}.${String((mtimeNs / 1000n) % 1_000_000n).padStart(6, '0')}`;
    execFileSync('convert', ['-size', '77x77', 'xc:green', join(folder, 'small.png')]);
    mkdirSync(join(home, '.cache', 'thumbnails', 'large'), { recursive: true });
    writeFileSync(cached(home, 'large', warm), withTexts(readFileSync(join(folder, 'small.png')),
                  [['Thumb::URI', pathToFileURL(warm).href], ['Thumb::MTime', mtime]]));
    const cold = pictureNames(folder, 'cold', 200);
    await session.execute('window.shown = [];');
    await showPictures(session, [...asked(cold, 'C'), ['warm', `${assetUrl(warm)}?thumb=large`]]);
    await waitFor(async () => (await shown(session)).includes('warm'), { timeout: 60_000, what: 'the cached one' });
    const atWarm = await shown(session);
    assert.ok(atWarm.indexOf('warm') <= 4, `cold ones before the cached one: ${atWarm.join()}`);
    assert.equal(await session.execute(
      'return document.querySelector(\'#thumbnail-test img[data-name="warm"]\').naturalWidth;'), 77);
  });
});
