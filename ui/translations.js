// Every text the page shows, by key, in each language it speaks.
export const translations = {
  en: {
    appTitle: 'Quorivane Character Dashboard',
    noRootFolder: 'No library folder chosen yet.',
    rootFolder: 'Library folder',
    selectFolder: 'Choose library folder',
  },
  de: {
    appTitle: 'Quorivane Character Dashboard',
    noRootFolder: 'Noch kein Bibliotheksordner gewählt.',
    rootFolder: 'Bibliotheksordner',
    selectFolder: 'Bibliotheksordner wählen',
  },
};
