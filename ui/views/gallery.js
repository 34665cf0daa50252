// The item pages' picture galleries (Foundation, Angles, Shots; a project's Shots), drawn on
// the virtual grid: only the tiles near the view are in the page, however many pictures the
// gallery has. A tile shows the thumbnail its width needs; the picture itself (its asset URL,
// kept in the img's data-original) is what the lightbox opens and a drag out carries. One
// listener per gallery takes the clicks and drags of all its tiles.

import { pathOfAssetUrl } from '../asset-urls.js';
import { el } from './elements.js';
import { thumbnailUrl } from './thumbnails.js';
import { dropTilePicture, showTilePicture } from './tile-pictures.js';
import { createVirtualGrid } from './virtual-grid.js';

// The stylesheet's .gallery-grid columns: repeat(auto-fill, minmax(150px, 1fr)).
const minTileWidth = 150;

// Per gallery element: { grid, images, open } while it shows pictures.
const shown = new Map();

// A file URI names a path with every character outside the URI's own set escaped, so that a
// "%", "#" or space in a name reaches the receiving program unchanged.
function fileUri(path) {
  return `file://${path.split('/').map(encodeURIComponent).join('/')}`;
}

function createTile() {
  const tile = el('div', 'gallery-item');
  const img = document.createElement('img');
  img.decoding = 'async';
  img.draggable = true;
  tile.append(img);
  return tile;
}

// A picture dragged out carries its file (the path read from its asset URL). Without a path
// the drag carries no file: data of the page's own keeps WebKit from offering the picture's
// asset URL in its place.
function onDragStart(event) {
  const img = event.target;
  if (!(img instanceof HTMLImageElement)) return;
  event.dataTransfer.clearData();
  const path = pathOfAssetUrl(img.dataset.original);
  if (!path) {
    event.dataTransfer.setData('application/x-quorivane-no-file', '');
    return;
  }
  event.dataTransfer.setData('text/uri-list', fileUri(path));
  event.dataTransfer.setData('text/plain', path);
  event.dataTransfer.effectAllowed = 'copy';
}

function onClick(event) {
  const state = shown.get(event.currentTarget);
  const index = state ? state.grid.indexOf(event.target) : -1;
  if (index >= 0) state.open(state.images, index);
}

// Shows `images` (asset URLs, or the sample library's picture URLs) in `container`; a click on
// a tile calls open(images, index). `note` is the element an empty gallery shows. With
// `inPlace` (the same page drawn again as the library changed) the tiles in view are filled
// again where they are and the keyboard focus keeps its index; else the gallery starts anew.
export function showGallery(container, images, { open, note, inPlace = false }) {
  let state = shown.get(container);
  if (images.length === 0) {
    if (state) {
      state.grid.destroy();
      shown.delete(container);
    }
    container.replaceChildren(note());
    return;
  }
  if (!state) {
    container.replaceChildren();
    state = { grid: null, images, open };
    shown.set(container, state);
    state.grid = createVirtualGrid(container, {
      count: images.length,
      minTileWidth,
      createTile,
      fillTile: (tile, index) => fillTile(state, tile, index),
      showPicture,
      clearTile: (tile) => dropTilePicture(tile.firstElementChild),
    });
    if (!container.dataset.galleryBound) {
      container.dataset.galleryBound = 'true';
      container.addEventListener('click', onClick);
      container.addEventListener('dragstart', onDragStart);
    }
    return;
  }
  state.images = images;
  state.open = open;
  if (inPlace) state.grid.setCount(images.length);
  else state.grid.reset(images.length);
}

// A tile shows the index's picture: another picture's thumbnail is dropped at once, its own
// is asked for in the engine's order (showPicture).
function fillTile(state, tile, index) {
  const img = tile.firstElementChild;
  const url = state.images[index];
  img.alt = `Image ${index + 1}`;
  if (img.dataset.original !== url) {
    img.dataset.original = url;
    dropTilePicture(img);
  }
}

// The thumbnail of the width the tiles have now (a wider window may need the larger one).
function showPicture(tile, index, tileWidth) {
  const img = tile.firstElementChild;
  showTilePicture(img, thumbnailUrl(img.dataset.original, tileWidth));
}
