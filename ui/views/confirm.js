// A yes/no question in the app's own dialog, above everything else (the lightbox included),
// in the style of the other dialogs. It keeps the keys while it shows: Enter takes the focused
// button (the yes button at first), Escape says no, Tab goes round its two buttons; no key
// reaches the page behind it.

const $ = (id) => document.getElementById(id);

let answerWith = null;
let focusBefore = null;

function close(answer) {
  if (!answerWith) return;
  const answered = answerWith;
  answerWith = null;
  $('confirm-modal').classList.remove('active');
  document.removeEventListener('keydown', keys, true);
  if (focusBefore?.isConnected) focusBefore.focus();
  focusBefore = null;
  answered(answer);
}

function keys(event) {
  event.stopImmediatePropagation();
  if (event.key === 'Escape') {
    event.preventDefault();
    close(false);
  } else if (event.key === 'Tab') {
    event.preventDefault();
    const yes = $('confirm-yes-btn');
    const no = $('confirm-no-btn');
    (document.activeElement === yes ? no : yes).focus();
  } else if (event.key === 'Enter') {
    event.preventDefault();
    close(document.activeElement !== $('confirm-no-btn'));
  }
}

// Asks `text` (with `quote`, a text of the user's, shown as it is, when given) under `title`;
// the buttons say `yes` and `no`. Answers a promise of true for yes. A question asked while
// another shows answers the earlier one no.
export function askYesNo({ title, text, quote, yes, no }) {
  close(false);
  $('confirm-modal-title').textContent = title;
  $('confirm-text').textContent = text;
  $('confirm-quote').textContent = quote ?? '';
  $('confirm-quote').classList.toggle('hidden', !quote);
  $('confirm-yes-btn').textContent = yes;
  $('confirm-no-btn').textContent = no;
  focusBefore = document.activeElement;
  $('confirm-modal').classList.add('active');
  $('confirm-yes-btn').focus();
  document.addEventListener('keydown', keys, true);
  return new Promise((resolve) => { answerWith = resolve; });
}

export function bindConfirm() {
  $('confirm-yes-btn').addEventListener('click', () => close(true));
  $('confirm-no-btn').addEventListener('click', () => close(false));
  $('confirm-close-btn').addEventListener('click', () => close(false));
  $('confirm-modal').addEventListener('click', (event) => {
    if (event.target === $('confirm-modal')) close(false);
  });
}
