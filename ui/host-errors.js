// The host answers its refusals in English. Those of its texts the page knows are shown in the
// page's language: a table from the exact English text to a translation key, and a few
// prefixes the host puts before a system's error text, of which only the prefix is translated
// (the system's own text stays as the system wrote it). A text the page does not know is
// shown as it came. No DOM here.
import { nameRules } from './layout.js';
import { t } from './translations.js';

// The library's and the hand-offs' own texts, each in full.
const fixedTexts = {
  'No root folder set': 'hostNoRootFolder',
  'File does not exist': 'hostFileMissing',
  'The library folder does not exist': 'hostLibraryMissing',
  'The path must be absolute': 'hostPathNotAbsolute',
  'The path must not contain the NUL character': 'hostPathNul',
  'The root folder must not contain the NUL character': 'hostRootNul',
  'The name must not be empty': 'hostNameEmpty',
  'Not a readable picture': 'hostNotPicture',
  'The file could not be trashed': 'hostNotTrashed',
  'The trigger word is not usable': 'hostTriggerUnusable',
  'The repeat count must be between 1 and 1000': 'hostRepeatsRange',
  'The export folder already exists and is not empty': 'hostExportNotEmpty',
  'There are no pictures to export': 'hostNothingToExport',
};

// Texts followed by ": " and a system's error text.
const prefixes = {
  'Failed to open folder': 'hostFailedOpenFolder',
  'Failed to reveal in Finder': 'hostFailedReveal',
  'Failed to open profile': 'hostFailedOpenProfile',
  'Failed to open file': 'hostFailedOpenFile',
  'Search index': 'hostSearchIndex',
};

// A character as the host's name rules show it: quoted, or NUL by name.
const characterText = (c) => (c === '\u0000' ? 'the NUL character' : `"${c}"`);
const translatedCharacter = (c) => (c === '\u0000' ? t('hostNulCharacter') : `"${c}"`);

// The texts of the name rules, made from the same rules the host checks (layout.js); each
// answers its text in the language shown.
function nameRuleTexts() {
  const texts = new Map();
  const reserved = nameRules.reservedNames.map((name) => `"${name}"`);
  texts.set(`The name must not be ${reserved.join(' or ')}`,
            () => t('hostNameReserved').replace('{names}', reserved.join(` ${t('hostOr')} `)));
  for (const c of nameRules.forbiddenCharacters) {
    texts.set(`The name must not contain ${characterText(c)}`,
              () => t('hostNameContains').replace('{char}', translatedCharacter(c)));
  }
  for (const c of nameRules.hiddenStarts) {
    texts.set(`The name must not begin with ${characterText(c)}`,
              () => t('hostNameBegins').replace('{char}', translatedCharacter(c)));
  }
  return texts;
}

let ruleTexts = null;

// The host's error text `error` (a rejection of invoke(): its text; anything else is shown as
// text too) in the language shown.
export function hostErrorText(error) {
  const text = typeof error === 'string' ? error : String(error?.message ?? error);
  if (Object.hasOwn(fixedTexts, text)) return t(fixedTexts[text]);
  ruleTexts ??= nameRuleTexts();
  if (ruleTexts.has(text)) return ruleTexts.get(text)();
  const colon = text.indexOf(': ');
  if (colon > 0) {
    const prefix = text.slice(0, colon);
    if (Object.hasOwn(prefixes, prefix)) return `${t(prefixes[prefix])}: ${hostErrorText(text.slice(colon + 2))}`;
  }
  return text;
}

// What a failed action says: the text of `key` (what the page tried), ": " and the host's
// error text, both in the language shown.
export const failureText = (key, error) => `${t(key)}: ${hostErrorText(error)}`;
