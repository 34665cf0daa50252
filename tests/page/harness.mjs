// Runs the page from ui/ in Debian's headless chromium, served over http on 127.0.0.1,
// either alone (its sample-library mode) or with a stand-in bridge whose answers the test sets.
// Files the build makes for the page (layout.js) are served from the folder named by
// QUORIVANE_PAGE_GENERATED when ui/ has no file of that name.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const uiDir = fileURLToPath(new URL('../../ui/', import.meta.url));
const generatedDir = process.env.QUORIVANE_PAGE_GENERATED || null;

// ES modules load only with a JavaScript type.
const mediaTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

// The file at `path` under `dir`, or null when the path leads out of it.
function fileUnder(dir, path) {
  const file = normalize(join(dir, path));
  const root = normalize(dir.endsWith(sep) ? dir : dir + sep);
  return file.startsWith(root) ? file : null;
}

// The page's file: from ui/, else from the build's folder of generated files.
async function readPageFile(path) {
  const file = fileUnder(uiDir, path);
  if (file === null) return null;
  try {
    return { file, body: await readFile(file) };
  } catch (error) {
    const generated = generatedDir && fileUnder(generatedDir, path);
    if (!generated) throw error;
    return { file: generated, body: await readFile(generated) };
  }
}

async function serveUi() {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    try {
      const found = await readPageFile(path === '/' ? 'index.html' : path);
      if (found === null) {
        response.writeHead(403).end();
        return;
      }
      response.writeHead(200, {
        'Content-Type': mediaTypes[extname(found.file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      response.end(found.body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/index.html` };
}

// One browser and one server per test file; each page gets a fresh context (empty storage).
export async function startBrowser() {
  const { server, url } = await serveUi();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    open: (options) => openPage(browser, url, options),
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// One browser for the test file that calls this at its top: started before the file's first
// test, closed after its last. The answer opens pages in it (see Browser.open).
export function browserForFile() {
  let browser = null;
  before(async () => { browser = await startBrowser(); });
  after(() => browser?.close());
  return { open: (options) => browser.open(options) };
}

// A picture's asset URL, as the host makes it, for `path` under the library folder `root`.
export const assetUnder = (root) => (path) => `asset://localhost/${encodeURIComponent(`${root}/${path}`)}`;

// A character's or location's record as the host answers it, with empty galleries unless `more`
// says otherwise.
export const item = (name, shortPrompt, more = {}) =>
  ({ name, shortPrompt, heroImage: null, angles: [], shots: [], ...more });

export const ok = (value) => ({ ok: value });
export const fail = (error) => ({ error });
// An answer that comes only after `ms` milliseconds, to see the page while a call is under way.
export const later = (ms, answer) => ({ ...answer, delay: ms });
// Answers by the value of the call's argument `arg`: table[value].
export const byArg = (arg, table) => ({ byArg: arg, table });

// Stands in for the window shell's bridge: answers each command from window.__bridge.answers
// (a fresh copy per call, as over the real bridge; a command with no entry answers null; after
// the answer's `delay` if it has one) and
// records every call in window.__bridge.calls, and how many are still unanswered in
// window.__bridge.unanswered. Host events the test sends (window.__bridge.send) go to the
// page's listener in order, each from a task of its own; those sent before it listens wait for
// it, as over the real bridge.
function installBridge(answers) {
  const calls = [];
  const waiting = [];
  let listener = null;
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const handOver = () => setTimeout(() => {
    if (listener && waiting.length > 0) listener(...waiting.shift());
    if (listener && waiting.length > 0) handOver();
  }, 0);
  window.__bridge = {
    answers,
    calls,
    unanswered: 0,
    send(name, value) {
      waiting.push([name, copy(value)]);
      handOver();
    },
  };
  window.quorivane = Object.freeze({
    invoke(command, args = {}) {
      calls.push({ command, args: copy(args) });
      let answer = window.__bridge.answers[command];
      if (answer && 'byArg' in answer) answer = answer.table[args[answer.byArg]];
      window.__bridge.unanswered += 1;
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          window.__bridge.unanswered -= 1;
          if (answer && 'error' in answer) reject(answer.error);
          else resolve(copy(answer?.ok));
        }, answer?.delay ?? 0);
      });
    },
    listen(handler) {
      listener = handler;
      handOver();
    },
  });
}

// Runs in the page: hands every message the app's message dialog shows to `__messageShown`
// as it shows, and unless `keep`, presses its OK at once, as a user who reads it would (the
// engine's alert, which the page no longer uses, held the page until accepted).
function watchMessages(keep) {
  const watch = () => {
    const overlay = document.getElementById('message-modal');
    const text = document.getElementById('message-text');
    if (!overlay || !text) return;
    let seen = null;
    new MutationObserver(() => {
      if (!overlay.classList.contains('active') || text.firstChild === seen) return;
      seen = text.firstChild;
      window.__messageShown(text.textContent);
      if (!keep) document.getElementById('message-ok-btn').click();
    }).observe(overlay, { attributes: true, childList: true, subtree: true, characterData: true });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
}

// Opens the page and waits for the end of its start-up. With `bridge` (command → ok(...) or
// fail(...)) the page runs with the stand-in bridge; `events` ([name, value]) are host events
// the bridge sends before the page's scripts run; `language` is stored before the start;
// `deviceScaleFactor` is the screen's pixel ratio (1 unless given). The page's messages are
// collected in `alerts`, each closed at once unless `keepMessages`; a browser dialog (alert,
// confirm) is an error of the page.
export async function openPage(browser, url, { bridge, events, language, deviceScaleFactor, keepMessages } = {}) {
  const context = await browser.newContext(deviceScaleFactor ? { deviceScaleFactor } : {});
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  const logged = [];
  const alerts = [];
  const errors = [];
  page.on('console', (message) => logged.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => errors.push(error));
  page.on('dialog', async (dialog) => {
    errors.push(new Error(`a browser dialog (${dialog.type()}): ${dialog.message()}`));
    await dialog.dismiss();
  });
  await page.exposeBinding('__messageShown', (_source, text) => { alerts.push(text); });
  await page.addInitScript(watchMessages, Boolean(keepMessages));
  if (language !== undefined) {
    // Only before the first load: a reload must find what the page itself stored.
    await page.addInitScript((code) => {
      if (!sessionStorage.getItem('language-seeded')) {
        localStorage.setItem('quorivane-language', code);
        sessionStorage.setItem('language-seeded', '1');
      }
    }, language);
  }
  if (bridge) await page.addInitScript(installBridge, bridge);
  if (bridge && events) {
    await page.addInitScript((sent) => { for (const [name, value] of sent) window.__bridge.send(name, value); }, events);
  }
  await page.goto(url);
  await waitReady(page);
  return {
    page,
    console: logged,
    alerts,
    errors,
    /** Calls the page made through the bridge, as { command, args }. */
    calls: () => page.evaluate(() => window.__bridge.calls),
    /** Sends the page a host event, and waits until the page has had it. */
    send: (name, value) => page.evaluate(async ([n, v]) => {
      window.__bridge.send(n, v);
      await new Promise((next) => setTimeout(next, 0));
    }, [name, value]),
    /** Waits until every call made so far has been answered. */
    answered: () => page.waitForFunction(() => window.__bridge.unanswered === 0),
    /** Changes the bridge's answer to one command from now on. */
    answer: (command, value) =>
      page.evaluate(([c, v]) => { window.__bridge.answers[c] = v; }, [command, value]),
    async reload() {
      await page.reload();
      await waitReady(page);
    },
    close: () => context.close(),
  };
}

async function waitReady(page) {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
}

// What the page shows, read from the DOM -----------------------------------------------------

export const visible = (page, selector) => page.locator(selector).isVisible();

// The cards of the grid in the list's order, as a user scrolling through it sees them: the grid
// holds only the rows near the view, so the window is scrolled down the grid a screen at a time
// (and back where it was) when the grid is taller than the view. Item cards come with their
// name, title, excerpt and picture (its source and alternative text, or 'silhouette' or
// 'project glyph'), the new-item card as { add: label }.
export function cards(page) {
  return page.evaluate(async () => {
    const container = document.getElementById('cards-container');
    const read = (card) => {
      if (card.dataset.action === 'add') {
        return { add: card.textContent.replace('+', '').trim() };
      }
      const image = card.querySelector('img');
      const title = card.querySelector('.card-title');
      const excerpt = card.querySelector('.card-prompt');
      return {
        name: card.dataset.name,
        title: title?.textContent,
        excerpt: excerpt?.textContent ?? '',
        // A card without a picture shows a drawing (a person's silhouette, a project's
        // glyph), and no text.
        picture: image
          ? { src: image.dataset.picture ?? image.getAttribute('src'), alt: image.alt }
          : (card.querySelector('.card-placeholder svg.placeholder-project') ? 'project glyph'
            : card.querySelector('.card-placeholder svg') ? 'silhouette' : '') +
            (card.querySelector('.card-image')?.textContent ?? ''),
      };
    };
    const found = new Map();
    const collect = () => {
      for (const card of container.querySelectorAll('.card[data-index]')) found.set(Number(card.dataset.index), read(card));
    };
    const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    collect();
    const box = container.getBoundingClientRect();
    if (box.width > 0 && box.height > window.innerHeight) {
      const start = window.scrollY;
      const top = box.top + start;
      for (let y = top; y < top + box.height; y += window.innerHeight) {
        window.scrollTo(0, y);
        await frames();
        collect();
      }
      window.scrollTo(0, start);
      await frames();
    }
    return [...found.keys()].sort((a, b) => a - b).map((index) => found.get(index));
  });
}

// Scrolls the grid until a card matching `selector` (within #cards-container) is in the page,
// as a user scrolls to the card they want; answers whether there is one.
export function revealCard(page, selector) {
  return page.evaluate(async (wanted) => {
    const container = document.getElementById('cards-container');
    const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    if (container.querySelector(wanted)) return true;
    const box = container.getBoundingClientRect();
    const top = box.top + window.scrollY;
    for (let y = top; y < top + box.height; y += window.innerHeight / 2) {
      window.scrollTo(0, y);
      await frames();
      const card = container.querySelector(wanted);
      if (card) {
        card.scrollIntoView({ block: 'center' });
        await frames();
        return true;
      }
    }
    return false;
  }, selector);
}

export async function cardNames(page) {
  return (await cards(page)).map((card) => card.name ?? { add: card.add });
}

// Opens the settings dialog and reads the root folder it shows.
export async function settingsFolder(page) {
  await page.click('#settings-btn');
  await page.locator('#settings-modal.active').waitFor();
  const folder = await page.textContent('#current-folder-path');
  await page.keyboard.press('Escape');
  await page.locator('#settings-modal:not(.active)').waitFor({ state: 'attached' });
  return folder.trim();
}

// Waits until the bridge has received `count` calls of `command`, then returns them all.
export async function callsOf(opened, command, count = 1) {
  await opened.page.waitForFunction(
    ([c, n]) => window.__bridge.calls.filter((call) => call.command === c).length >= n,
    [command, count],
  );
  return (await opened.calls()).filter((call) => call.command === command);
}

// What the page itself wrote to the console (the engine's own notes of resources it could not
// load left out, and of the thumbnails tiles fetch from the host's asset scheme, which this
// browser has not): the page keeps none; a failure the user should hear is shown to the user.
const engineNote = (text) => text.startsWith('Failed to load resource') ||
  /^Fetch API cannot load asset:\/\/\S+\. URL scheme "asset" is not supported\.$/.test(text);
export const pageLogs = (opened) =>
  opened.console.filter((message) => !engineNote(message.text)).map((message) => message.text);

// Lets the page finish what its last action started: the stand-in bridge answers on the next
// task, so a few rounds of tasks carry a chain of calls to its end.
export function settle(page) {
  return page.evaluate(async () => {
    for (let round = 0; round < 10; round += 1) await new Promise((next) => setTimeout(next, 0));
  });
}
