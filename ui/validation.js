// The names typed into the dialogs: what the host would refuse, refused at once. No DOM here.
import { nameRules } from './layout.js';

// The host makes a folder of each name: the dialogs refuse at once what it would refuse (or
// what the library's scan would skip, so that the item would vanish after a refresh).
export function usableName(name) {
  return !nameRules.reservedNames.includes(name) &&
         !nameRules.forbiddenCharacters.some((character) => name.includes(character)) &&
         !nameRules.hiddenStarts.some((start) => name.startsWith(start));
}

// Checks a name typed into a dialog against `list`; says what is wrong, or nothing.
export function nameProblem(name, list, emptyKey, existsKey) {
  if (!name) return emptyKey;
  if (!usableName(name)) return 'invalidName';
  if (list && list.some((item) => item.name === name)) return existsKey;
  return null;
}
