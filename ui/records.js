// The library's records as the page uses them. The host's records carry the item's folder on
// disk, all its Foundation pictures and when it last changed; the sample library and older
// hosts may leave any of them out, and the page fills them in once, where a record comes in,
// so that everything after reads every record the same way. No DOM here.

// `record` of the category `category` with `folder`, `changed` and (characters and
// locations) `foundation` filled in where missing; `folder` is the folder it was asked for
// by, where known.
export function withDefaults(category, record, folder) {
  if (record === null || typeof record !== 'object') return record;
  const filled = record;
  if (typeof filled.folder !== 'string') filled.folder = folder ?? filled.name;
  if (!Number.isFinite(filled.changed)) filled.changed = 0;
  if (category !== 'projekte' && !Array.isArray(filled.foundation)) {
    filled.foundation = filled.heroImage ? [filled.heroImage] : [];
  }
  return filled;
}

// A whole library (scan_structure's answer) with every record filled in.
export function libraryWithDefaults(library) {
  if (library === null || typeof library !== 'object') return library;
  for (const [category, list] of Object.entries(library)) {
    if (Array.isArray(list)) for (const record of list) withDefaults(category, record);
  }
  return library;
}
