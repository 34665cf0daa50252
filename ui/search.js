// What the search field's words match in the page's own copy of the library, the way the
// host's search index matches them: case and accents do not matter ("cafe" finds "Café"); a
// text is read as its words (runs of letters and digits); every word of the query must be one
// of them, the last one may also be the start of one; "text in double quotes" must be found
// as those words in a row. No DOM here.

// Lower case without accents: decomposed (NFD), the combining marks dropped.
export function normalise(text) {
  return String(text ?? '').normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

const wordPattern = /[\p{L}\p{N}]+/gu;
const wordsOf = (text) => normalise(text).match(wordPattern) ?? [];

// The query as its terms, read as the host reads it: a text in double quotes is one term whose
// words must follow one another; anything else up to the next space is a word (a word like
// "red-haired" holds several, which must follow one another too); a quote without its closing
// one is no quote. The last term, unless quoted, also matches as the start of a word (`prefix`).
export function parseQuery(query) {
  const text = String(query ?? '');
  const terms = [];
  let at = 0;
  while (at < text.length) {
    if (/\s/.test(text[at])) {
      at += 1;
      continue;
    }
    let part;
    let quoted = false;
    const close = text[at] === '"' ? text.indexOf('"', at + 1) : -1;
    if (close >= 0) {
      part = text.slice(at + 1, close);
      quoted = true;
      at = close + 1;
    } else {
      const end = text.slice(at).search(/\s/);
      part = end < 0 ? text.slice(at) : text.slice(at, at + end);
      at += part.length;
    }
    const words = wordsOf(part);
    terms.push(words.length > 0 ? { words, prefix: false, quoted } : null);
  }
  const last = terms.at(-1);
  if (last && !last.quoted) last.prefix = true;
  return terms.filter(Boolean);
}

// Whether `words` holds the term's words in a row (the last one as a prefix for a prefix term).
function holds(words, { words: wanted, prefix }) {
  const end = wanted.length - 1;
  for (let start = 0; start + end < words.length; ++start) {
    let i = 0;
    while (i < end && words[start + i] === wanted[i]) ++i;
    if (i === end && (prefix ? words[start + end].startsWith(wanted[end]) : words[start + end] === wanted[end])) return true;
  }
  return false;
}

// Each item's words, kept while its name and short prompt stay as they are.
const itemWords = new WeakMap();

function wordsOfItem(item) {
  const kept = itemWords.get(item);
  if (kept && kept.name === item.name && kept.prompt === item.shortPrompt) return kept.fields;
  const fields = [wordsOf(item.name), wordsOf(item.shortPrompt)];
  itemWords.set(item, { name: item.name, prompt: item.shortPrompt, fields });
  return fields;
}

// Works out the words of every item in `items` now, so that the first search finds them ready.
export function prepareItems(items) {
  for (const item of items) if (item && typeof item === 'object') wordsOfItem(item);
}

// A test for items: every term found in the item's name or in its short prompt (a phrase
// within one of them). An empty query matches everything.
export function itemMatcher(query) {
  const terms = parseQuery(query);
  if (terms.length === 0) return () => true;
  return (item) => {
    const fields = wordsOfItem(item);
    return terms.every((term) => fields.some((words) => holds(words, term)));
  };
}

// Whether the query holds anything to search for.
export const searchable = (query) => parseQuery(query).length > 0;
