import { translations } from './translations.js';

// State and start-up ---------------------------------------------------------------------

const state = { language: 'en', rootFolder: null };

function t(key) {
  return translations[state.language][key] ?? translations.en[key] ?? key;
}

// The only code that talks to the host.
async function call(command, args = {}) {
  if (!window.quorivane) throw 'bridge missing';
  return window.quorivane.invoke(command, args);
}

// Views ----------------------------------------------------------------------------------

function renderWelcome() {
  document.getElementById('welcome-title').textContent = t('appTitle');
  document.getElementById('select-root-btn').textContent = t('selectFolder');
  document.getElementById('root-folder-line').textContent = state.rootFolder
    ? `${t('rootFolder')}: ${state.rootFolder}`
    : t('noRootFolder');
}

async function selectRootFolder() {
  try {
    const chosen = await call('select_root_folder');
    if (chosen) state.rootFolder = chosen;
  } catch (error) {
    console.error(error);
  }
  renderWelcome();
}

async function start() {
  document.getElementById('select-root-btn').addEventListener('click', selectRootFolder);
  try {
    state.rootFolder = await call('get_root_folder');
  } catch (error) {
    console.error(error);
  }
  renderWelcome();
  // Tells tests and tools that the page has finished starting.
  document.documentElement.dataset.ready = 'true';
}

start();
