// Where things are in the library on disk: the paths of the category folders, an item's
// folders, its profile note and a project's videos, from the host's layout table (layout.js).
// No DOM here.
import {
  categoryFolders, itemSubFolders, profileFileName, profileFolder, projectSubFolders,
} from './layout.js';

// The folder buttons beside the tabs, by their data-folder.
const tabFolders = {
  characters: categoryFolders.personen,
  locations: categoryFolders.orte,
  projects: categoryFolders.projekte,
};

// Folders of the item shown, by the button's data-folder.
const itemSubfolders = itemSubFolders;
const projectSubfolders = { 'project-shots': projectSubFolders.shots, 'project-videos': projectSubFolders.videos };

// The category folder of a tab's folder button, or null for a name no button has.
export function categoryFolderPath(root, category) {
  if (!Object.hasOwn(tabFolders, category)) return null;
  return `${root}/${tabFolders[category]}`;
}

// The name of an item's folder on disk. The host says it with each record, for the record's
// own name may differ (a folder renamed in the file manager keeps its record); a record
// without it (the sample library, an older host) is in the folder of its name.
export const folderOf = (item) => item.folder ?? item.name;

// The folder of a character or location.
function itemFolder(root, item) {
  const category = item.type === 'personen' ? categoryFolders.personen : categoryFolders.orte;
  return `${root}/${category}/${folderOf(item)}`;
}

export function projectFolder(root, project) {
  return `${root}/${categoryFolders.projekte}/${folderOf(project)}`;
}

// The folder a folder button of the item shown opens, by its data-folder, or null.
export function subFolderPath(root, item, folderType) {
  if (Object.hasOwn(projectSubfolders, folderType)) return `${projectFolder(root, item)}/${projectSubfolders[folderType]}`;
  if (Object.hasOwn(itemSubfolders, folderType)) return `${itemFolder(root, item)}/${itemSubfolders[folderType]}`;
  return null;
}

export function videoPath(root, project, name) {
  return `${projectFolder(root, project)}/${projectSubfolders['project-videos']}/${name}`;
}

export function profilePath(root, item) {
  return `${itemFolder(root, item)}/${profileFolder}/${profileFileName}`;
}

// The folder a drop on a zone of `folderType` copies into, or null.
export function dropFolderPath(root, item, folderType) {
  const category = item.type === 'personen' || item.type === 'orte'
    ? categoryFolders[item.type] : categoryFolders.projekte;
  if (folderType === 'project-shots') return `${projectFolder(root, item)}/${projectSubFolders.shots}`;
  if (!Object.hasOwn(itemSubfolders, folderType)) return null;
  return `${root}/${category}/${folderOf(item)}/${itemSubfolders[folderType]}`;
}

// The folder of an item of the tab `type`: a character's, a location's or a project's.
export function itemFolderPath(root, item, type) {
  return type === 'projekte' ? projectFolder(root, item) : itemFolder(root, { ...item, type });
}
