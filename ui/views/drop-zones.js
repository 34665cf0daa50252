// The regions of the item pages that take dropped pictures (the hero section and the four
// gallery grids), their highlight while a drag is over one, and the page's own drop event.
// What a drop imports is drops.js's.

// The zones by element id, with their folder kinds.
const dropZoneKinds = new Map([
  ['hero-section', 'foundation'],
  ['foundation-gallery', 'foundation'],
  ['angles-gallery', 'angles'],
  ['shots-gallery', 'shots'],
  ['project-shots-gallery', 'project-shots'],
]);

const zones = () => [...dropZoneKinds.keys()].map((id) => document.getElementById(id));

// Whether `element` takes dropped pictures.
export function isDropZone(element) {
  return dropZoneKinds.has(element.id);
}

function dropZoneOf(node) {
  if (!node) return null;
  return zones().find((zone) => zone.contains(node)) ?? null;
}

// Marks `zone` (or none) as the one under the drag.
function highlightDropZone(zone) {
  for (const element of zones()) element.classList.toggle('drag-over', element === zone);
}

// The folder kind of the zone under the point (x, y) of a drop, or null; the drag is over,
// so no zone stays highlighted.
export function dropZoneAt(x, y) {
  highlightDropZone(null);
  const zone = dropZoneOf(document.elementFromPoint(x, y));
  return zone ? dropZoneKinds.get(zone.id) : null;
}

// The highlight is on exactly while the pointer is over a zone. A drag that moves onto
// another element fires dragenter there before the dragleave of the element it came from,
// and (in WebKit) neither names the other, nor does a dragover follow until the pointer moves
// again; a drag that leaves the window fires only the dragleave of the element it was over.
// So the element of the latest dragenter or dragover is the one under the pointer, and a
// dragleave of that very element means the drag has left the page.
let elementUnderDrag = null;

function followDragOverZones() {
  const over = (event) => {
    elementUnderDrag = event.target;
    highlightDropZone(dropZoneOf(event.target));
  };
  const gone = () => {
    elementUnderDrag = null;
    highlightDropZone(null);
  };
  document.addEventListener('dragenter', over, true);
  document.addEventListener('dragover', over, true);
  document.addEventListener('dragleave', (event) => {
    if (event.target === elementUnderDrag) gone();
  }, true);
  document.addEventListener('drop', gone, true);
  document.addEventListener('dragend', gone, true);
}

// The zones' own handling, delegated from the document for every zone at once: a zone takes
// over the drag from its first moment, so that a drop right after entering it lands. The page's
// drop event brings `drop(files, folderType)` its files ({path: null, name, type}); with the
// host, `drop` is not called: the files come with their paths from the window's event.
export function bindDropZones({ drop, hasPaths }) {
  followDragOverZones();
  const takeOver = (event) => {
    const zone = dropZoneOf(event.target);
    if (!zone) return null;
    event.preventDefault();
    event.stopPropagation();
    return zone;
  };
  document.addEventListener('dragenter', takeOver);
  document.addEventListener('dragover', takeOver);
  document.addEventListener('drop', (event) => {
    const zone = takeOver(event);
    if (!zone || hasPaths()) return;
    const files = [...(event.dataTransfer?.files ?? [])];
    drop(files.map((file) => ({ path: null, name: file.name, type: file.type })), dropZoneKinds.get(zone.id));
  });
}
