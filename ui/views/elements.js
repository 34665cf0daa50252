// Small helpers the views build elements with.

import { t } from '../translations.js';

export function el(tag, className, text) {
  const element = document.createElement(tag);
  // setAttribute is markedly cheaper than className and dataset in WebKit; it counts when
  // thousands of cards are drawn.
  if (className) element.setAttribute('class', className);
  if (text !== undefined) element.textContent = text;
  return element;
}

// The note an empty list shows, in the language of the moment.
export function emptyNote(key) {
  return el('div', 'empty-state', t(key));
}
