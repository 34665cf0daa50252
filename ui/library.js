// The library as the page knows it: the records as last read (or the sample library), the root
// folder they came from and whether it was there when last looked at. The only module that asks
// the host to read the library or to change it; whoever draws from it subscribes and is told
// what changed. No DOM here.
import { folderOf } from './folders.js';
import { libraryWithDefaults, withDefaults } from './records.js';

// The sample library stands for no folder on disk. The settings dialog shows this path for it,
// but no command is ever sent for it.
const samplePath = '/dummy/path';

// The sample library shown without the host. These three lists live as long as the page, so
// whatever is added to them while they show is still there when they are taken again.
const sampleRecords = {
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

// The command that makes an item of each category, by the category.
const createCommands = { personen: 'create_person', orte: 'create_location', projekte: 'create_project' };

// Whether two values read from JSON are the same JSON value, whatever the order of their keys.
export function sameJsonValue(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length &&
    keys.every((key) => Object.hasOwn(b, key) && sameJsonValue(a[key], b[key]));
}

// `host`: { invoke(command, args), hasHost() } (host.js).
export function createLibrary(host) {
  let data = { personen: [], orte: [], projekte: [] };
  let rootFolder = null;
  let sample = false;
  let missing = false;
  const listeners = new Set();

  // Each listener hears `change`: { kind: 'read' } (a whole library read from disk),
  // { kind: 'sample' }, { kind: 'folder', missing: path or null } (the root folder looked at),
  // { kind: 'items', categories } (items made, changed or gone, by category).
  const notify = (change) => { for (const listener of listeners) listener(change); };

  // Writes go to disk only for a library read from it; the sample library is the page's own.
  const onDisk = () => host.hasHost() && !sample;

  // The entry of `category` in the folder `folder` taken out; answers whether there was one.
  function remove(category, folder) {
    const list = data[category];
    const index = Array.isArray(list) ? list.findIndex((entry) => folderOf(entry) === folder) : -1;
    if (index >= 0) list.splice(index, 1);
    return index >= 0;
  }

  // `record` in place of the entry of the folder `folder`, or at the list's end when new.
  // Answers whether the list changed: an entry with the same JSON value stays as it is, so an
  // item the page itself has just written is not drawn again when the disk reports it.
  function put(category, folder, record) {
    const list = data[category];
    if (!Array.isArray(list)) return false;
    const index = list.findIndex((entry) => folderOf(entry) === folder);
    if (index < 0) list.push(record);
    else if (sameJsonValue(list[index], record)) return false;
    else list[index] = record;
    return true;
  }

  const library = {
    get data() { return data; },
    get rootFolder() { return rootFolder; },
    get sample() { return sample; },
    // Whether the root folder was missing when last looked at: nothing is written then.
    get missing() { return missing; },
    onHost: () => host.hasHost(),
    onDisk,

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    // The item of `type` in the folder `folder`: items are known by their folder, for two
    // records may give the same name.
    findItem(type, folder) {
      return (data[type] ?? []).find((item) => folderOf(item) === folder);
    },

    // The first item of `type` whose record gives the name `name` (a project names its
    // characters and locations so).
    findItemNamed(type, name) {
      return (data[type] ?? []).find((item) => item.name === name);
    },

    // The saved root folder, asked of the host; rejects with the host's text.
    async lookUpRoot() {
      const root = await host.invoke('get_root_folder', {});
      if (root) rootFolder = root;
      return root;
    },

    // The system's folder picker; a folder chosen is kept by the host and becomes the root.
    async chooseRoot(title) {
      const chosen = await host.invoke('select_root_folder', { title });
      if (chosen) rootFolder = chosen;
      return chosen;
    },

    // Whether the root folder is there, asked of the host. A check that fails or that the host
    // does not know counts as there (an older host): the host's own refusals still hold then.
    async checkFolder() {
      let answer = null;
      if (host.hasHost()) {
        try {
          answer = await host.invoke('check_root_folder', {});
        } catch {
          answer = null;
        }
      }
      const gone = answer?.exists === false && typeof answer?.rootFolder === 'string';
      missing = gone;
      notify({ kind: 'folder', missing: gone ? answer.rootFolder : null });
      return !gone;
    },

    // The whole library read from the root folder; rejects with the host's text, the library
    // shown staying as it was.
    async read() {
      data = libraryWithDefaults(await host.invoke('scan_structure', {}));
      sample = false;
      notify({ kind: 'read' });
    },

    useSample() {
      data = libraryWithDefaults({ personen: sampleRecords.personen, orte: sampleRecords.orte, projekte: sampleRecords.projekte });
      rootFolder = samplePath;
      sample = true;
      missing = false;
      notify({ kind: 'sample' });
    },

    // A new character, location or project (`fields`: name, shortPrompt or personen and orte),
    // written by the host first where the library is on disk; rejects with the host's text.
    async create(category, fields) {
      if (onDisk()) await host.invoke(createCommands[category], fields);
      const record = category === 'projekte'
        ? { name: fields.name, personen: fields.personen, orte: fields.orte, shots: [], videos: [] }
        : { name: fields.name, shortPrompt: fields.shortPrompt, heroImage: null, angles: [], shots: [] };
      // The live library may have read the new folder already, while the host was answering:
      // the item is there once.
      if (!library.findItem(category, fields.name)) data[category].push(withDefaults(category, { ...record, changed: Date.now() }));
      notify({ kind: 'items', categories: new Set([category]) });
    },

    // A project's new title and members. The host finds the project by its folder; a new title
    // renames the folder after it, while a folder renamed by hand keeps its name as long as the
    // title stays. Answers the record, or null when the project is no longer there.
    async updateProject(project, { name, personen, orte }) {
      const folder = folderOf(project);
      const record = library.findItem('projekte', folder);
      if (!record) return null;
      if (onDisk()) await host.invoke('update_project', { oldName: project.name, name, personen, orte, folder });
      Object.assign(record, { name, personen, orte, folder: name === project.name ? folder : name });
      notify({ kind: 'items', categories: new Set(['projekte']) });
      return record;
    },

    // The short prompt of `item` (the host finds the record by the item's folder).
    async updatePrompt(item, shortPrompt) {
      await host.invoke('update_prompt', { itemType: item.type, itemName: folderOf(item), shortPrompt });
      const record = library.findItem(item.type, folderOf(item));
      if (record) record.shortPrompt = shortPrompt;
      notify({ kind: 'items', categories: new Set([item.type]) });
    },

    // Copies the files at `paths` into `targetFolder`: the host's report of the import.
    importFiles(paths, targetFolder) {
      return host.invoke('copy_files_to_folder', { files: paths, targetFolder, report: true });
    },

    // Reads the items of `change` ({ items: [{category, name}], whole }) again. Items gone go
    // first, so that an item renamed on disk (gone under its old folder name, there under its
    // new one) is not removed after it came back. An item gone whose entry is not found by its
    // folder, an item that cannot be read and a `whole` change read the whole library again
    // (the folder looked at first: it may itself be gone or back). Answers the categories
    // that changed; a library that cannot be read again is kept as it is.
    async readChanges({ items, whole }) {
      const changed = new Set();
      let records = null;
      if (!whole) {
        records = await Promise.all(items.map(({ category, name }) => host.invoke('scan_item', { category, name })
          .then((record) => withDefaults(category, record, name)))).catch(() => null);
      }
      if (sample) return changed;
      const found = (record) => record !== null && typeof record === 'object';
      if (records) {
        for (const { category, name } of items.filter((_, i) => !found(records[i]))) {
          if (remove(category, name)) changed.add(category);
          else records = null;
        }
      }
      if (records) {
        items.forEach(({ category, name }, i) => {
          if (found(records[i]) && put(category, name, records[i])) changed.add(category);
        });
      } else {
        await library.checkFolder();
        let fresh;
        try {
          fresh = libraryWithDefaults(await host.invoke('scan_structure', {}));
        } catch {
          // The page keeps what it shows; Refresh says what went wrong.
          return changed;
        }
        for (const category of new Set([...Object.keys(data ?? {}), ...Object.keys(fresh ?? {})])) {
          if (!sameJsonValue(data?.[category], fresh?.[category])) changed.add(category);
        }
        if (changed.size > 0) data = fresh;
      }
      if (changed.size > 0) notify({ kind: 'items', categories: changed });
      return changed;
    },
  };
  return library;
}
