// The lightbox: one picture large above everything, open while it carries "active", with its
// arrows and the button that shows the picture's file in the file manager.
import { t } from '../translations.js';

const $ = (id) => document.getElementById(id);

export function showLightbox(url) {
  showLightboxImage(url);
  $('lightbox').classList.add('active');
}

export function hideLightbox() {
  $('lightbox').classList.remove('active');
}

export function showLightboxImage(url) {
  if (url) $('lightbox-image').src = url;
}

// The lightbox's reveal button names the Finder on macOS (the same in both languages) and
// the folder elsewhere.
export function labelRevealButton() {
  const onMac = /^Mac/i.test(navigator.platform ?? '');
  const label = onMac ? 'Reveal in Finder' : t('showInFolder');
  $('lightbox-reveal').textContent = `📁 ${label}`;
  $('lightbox-reveal').title = label;
}

export function bindLightbox({ close, previous, next, reveal }) {
  const lightbox = $('lightbox');
  $('lightbox-close').addEventListener('click', close);
  $('lightbox-prev').addEventListener('click', previous);
  $('lightbox-next').addEventListener('click', next);
  // Only the dark backdrop itself closes.
  lightbox.addEventListener('click', (event) => {
    if (event.target === lightbox) close();
  });
  $('lightbox-reveal').addEventListener('click', reveal);
}
