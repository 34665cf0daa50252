// Writing text to the system clipboard.

// Copies `text` to the clipboard; the promise holds whether it got there. Call it straight
// from a click or key handler, before anything is awaited: the page may only write to the
// clipboard while it handles the user's action. The copy is made at once through a hidden
// field, which every engine allows in that moment; the asynchronous clipboard API, which a
// page loaded from the app's own scheme may not be given, is only the second way.
export async function copyText(text) {
  if (copyThroughField(text)) return true;
  if (!navigator.clipboard?.writeText) return false;
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

function copyThroughField(text) {
  const field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.setAttribute('aria-hidden', 'true');
  // Out of sight without being hidden: a hidden field cannot be selected.
  field.style.cssText = 'position: fixed; top: 0; left: -10000px; width: 1px; height: 1px; opacity: 0;';
  const focused = document.activeElement;
  document.body.append(field);
  field.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  field.remove();
  if (focused instanceof HTMLElement && focused.isConnected) focused.focus({ preventScroll: true });
  return copied;
}
