// The notice over the main area while the library folder is missing (moved away, a drive not
// mounted): its path, "Choose Folder" and "Retry". It sits where the sample library's notice
// does (views/notice.js) and looks alike.

const $ = (id) => document.getElementById(id);

// Shows the notice for the folder `path`; hides it for null.
export function showMissingLibrary(path) {
  $('missing-notice').classList.toggle('hidden', path === null);
  $('missing-notice-path').textContent = path ?? '';
}

// `choose()` opens the folder picker, `retry()` looks for the folder again; each button is
// disabled until what it started has ended, so that a second click cannot start it twice.
export function bindMissingLibrary({ choose, retry }) {
  for (const [id, action] of [['missing-choose-btn', choose], ['missing-retry-btn', retry]]) {
    const button = $(id);
    button.addEventListener('click', async () => {
      if (button.disabled) return;
      button.disabled = true;
      try {
        await action();
      } finally {
        button.disabled = false;
      }
    });
  }
}
