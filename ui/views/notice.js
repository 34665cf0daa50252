// The notice over the sample library (why the library could not be read, and a Retry) and the
// toast after an import or a copy. Messages the user must close are views/message-dialog.js's.

const $ = (id) => document.getElementById(id);

// `failure`, the host's error text, is given when the library could not be read: the notice
// above the main area then shows it, with a Retry; without it the notice is hidden.
export function showSampleNotice(failure) {
  $('sample-notice').classList.toggle('hidden', failure === undefined);
  $('sample-notice-error').textContent = failure === undefined ? '' : String(failure);
}

export function bindNotice({ retry }) {
  $('sample-retry-btn').addEventListener('click', retry);
}

// Retry is disabled while its lookup and scan are under way.
export const retryBusy = () => $('sample-retry-btn').disabled;

export function setRetryBusy(busy) {
  $('sample-retry-btn').disabled = busy;
}

// Shows `text` for a few seconds at the bottom of the window, without taking the focus; a
// newer text replaces it and starts its time afresh.
const toastShownFor = 4000;
let toastTimer = null;

export function showToast(text) {
  const toast = $('toast');
  toast.textContent = text;
  toast.classList.add('active');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toast.classList.remove('active');
    // Emptied once faded out, so that nothing stale is read out later.
    toastTimer = setTimeout(() => { toast.textContent = ''; }, 300);
  }, toastShownFor);
}
