// The page's state (what shows, the item open, the library as last read) and the sample
// library shown without one read from disk. No DOM here: the views draw from it.
import { folderOf } from './folders.js';
import { libraryWithDefaults } from './records.js';

export const state = {
  currentTab: 'personen',
  currentView: 'home',
  currentItem: null,
  editingProject: null,
  rootFolder: null,
  // Whether the saved root folder was missing when last looked at: nothing is written then.
  libraryMissing: false,
  // Whether the sample library shows in place of one read from disk (see useSampleLibrary).
  sample: false,
  data: { personen: [], orte: [], projekte: [] },
  // The lightbox's pictures (asset URLs) and the one shown; whether its information panel is
  // open (kept while the page lives); the information of the picture shown once read, and the
  // count of the reads asked for, so that the answer to an older one is known as such.
  // `from`: the gallery the pictures are, { type, folder, gallery } (gallery: 'foundation',
  // 'angles' or 'shots'), or null for the search's pictures.
  lightbox: { images: [], currentIndex: 0, infoOpen: false, info: null, infoRun: 0, from: null },
  // The search field's text; the pictures the host found for `answered` (the text they were
  // found for, null before any answer); the count of the searches asked for, so that the
  // answer to an older one is known as such.
  search: { query: '', answered: null, pictures: [], run: 0 },
  // The host's reading of pictures for its search index, { read, total }, or null.
  indexProgress: null,
  // The roots for which the page has said that live updates are off.
  liveUpdatesOffShown: new Set(),
};

// The sample library shown without the host. These three lists live as long as the page, so
// whatever is added to them while they show is still there when they are taken again.
const dummyData = {
  personen: [
    {
      name: 'Vicki',
      shortPrompt: 'Junge Frau, rote Haare, gruene Augen, sommersprossig, frecher Blick',
      heroImage: null,
      angles: [],
      shots: [],
      folder: 'Vicki',
    },
    {
      name: 'Arko',
      shortPrompt: 'Grosser Mann, dunkle Haare, blaue Augen, markante Gesichtszuege',
      heroImage: null,
      angles: [],
      shots: [],
      folder: 'Arko',
    },
  ],
  orte: [
    {
      name: 'Raumschiff Kapella',
      shortPrompt: 'Futuristisches Raumschiff-Interior, metallische Oberflaechen, blaue Beleuchtung',
      heroImage: null,
      angles: [],
      shots: [],
      folder: 'Raumschiff Kapella',
    },
  ],
  projekte: [
    {
      name: 'Vickis Erwachen',
      personen: ['Vicki'],
      orte: ['Raumschiff Kapella'],
      shots: [],
      videos: ['intro.mp4', 'scene1.mov'],
      folder: 'Vickis Erwachen',
    },
  ],
};

// The sample library stands for no folder on disk. The settings dialog shows "/dummy/path" for
// it, but no command is sent for it: while it shows, whatever would open or change something
// on disk says so instead.
export function useSampleLibrary() {
  state.data = libraryWithDefaults({ personen: dummyData.personen, orte: dummyData.orte, projekte: dummyData.projekte });
  state.rootFolder = '/dummy/path';
  state.sample = true;
  state.libraryMissing = false;
}

// The item of `type` in the folder `folder`: items are known by their folder, for two records
// may give the same name.
export function findItem(type, folder) {
  return (state.data[type] ?? []).find((item) => folderOf(item) === folder);
}

// The first item of `type` whose record gives the name `name` (a project names its characters
// and locations so).
export function findItemNamed(type, name) {
  return (state.data[type] ?? []).find((item) => item.name === name);
}
