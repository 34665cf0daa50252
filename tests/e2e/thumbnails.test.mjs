// Thumbnail URLs in the real window: asset URL + "?thumb=large" or "?thumb=x-large", answered
// from the desktop's thumbnail cache in the run's fresh HOME, made when missing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { test } from 'node:test';

import { assetUrl, withApp } from './webdriver.mjs';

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
