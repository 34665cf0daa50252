// A windowed grid of equal tiles in columns, inside the window's scroll: however long the list,
// only the rows in view and about one screen either side exist in the page, and their
// elements are reused as the page scrolls. The container is as tall as the whole list from the
// start, so the scroll bar tells the truth. The item pages' galleries and the card grid are
// drawn with it.
//
//   const grid = createVirtualGrid(container, {
//     count,                 // how many tiles the list has
//     createTile(),          // a new empty tile element; called only as rows are made
//     fillTile(tile, index), // binds a tile to `index` (all but its picture, which it drops
//                            // when it is not `index`'s); called whenever a tile comes to show
//                            // an index, and again by refill() when the caller's per-index
//                            // state (selection) changes
//     showPicture(tile, index, tileWidth), // optional: the tile's picture may be asked for now
//                            // (tileWidth: CSS pixels, for the size of picture it needs);
//                            // called in the order pictures should be asked for: rows on
//                            // screen, then the margin ahead in the direction of scrolling,
//                            // then the one behind
//     clearTile(tile, index),   // optional: the tile leaves the window (drop its picture's
//                            // request, so that the engine cancels it)
//     minTileWidth,          // the narrowest a column may be, in CSS pixels (as the
//                            // stylesheet's repeat(auto-fill, minmax(min, 1fr)))
//     gap,                   // optional: between columns and rows, in CSS pixels; else the
//                            // container's own column-gap
//     aspect,                // optional: a tile's width / height (1, square, unless given)
//     tileHeight(width),     // optional: a tile's height for its width, in place of aspect
//     overscan,              // optional: screens of rows kept either side of the view (1)
//   });
//
//   grid.setCount(n, focus?) // the list changed (same list, drawn again in place): the window
//                            // refilled, nothing else made anew; the focus index is kept, or
//                            // becomes `focus` (the caller's item moved in the list)
//   grid.reset(n)            // another list: as setCount, and the focus goes back to the first
//   grid.refill(index?)      // fillTile again for `index` (or every tile in the window)
//   grid.tileOf(index)       // the tile showing `index`, or null when it is not in the page
//   grid.indexOf(element)    // the index of the tile holding `element`, or -1
//   grid.focusIndex(index)   // scrolls `index` in and gives its tile the keyboard focus
//   grid.key(key)            // a navigation key (arrows, Home, End, PageUp, PageDown) moves
//                            // the focus by index; answers whether it was one
//   grid.activate()          // Enter: clicks the focused index's tile (scrolled in first)
//   grid.focusedIndex, grid.columns, grid.tileWidth, grid.count
//   grid.destroy()           // its rows, listeners and observers gone; the container as before
//
// The container must have no padding of its own. Rows are absolutely placed (a transform) in
// it; each is a grid of `columns` tiles. Tiles get data-index (their index) and tabindex -1.
// The keyboard focus belongs to the list by its index, not to an element: when the focused
// tile's row is reused, the container holds the focus for it and gives it back when that row
// comes again; keys move to indexes not in the page by scrolling them in. The grid is one stop
// of Tab (tabindex 0 on the container while it has tiles and the focus is outside it).
//
// A hidden grid (not laid out) keeps its rows; a list changed meanwhile is drawn in them where
// the grid was last seen, without asking for pictures until it shows again, and a grid laid out
// again is drawn before that frame is painted.
//
// Scrolling is handled at most once a frame for all grids together: their positions are read
// first, then their rows written. Work per frame and on open is proportional to the rows in
// the window, never to the list's length.

const grids = new Map();

// The grid made of `element`, or undefined.
export function virtualGridOf(element) {
  return grids.get(element);
}

let framePending = false;
const dirty = new Set();

function scheduleFrame(grid) {
  dirty.add(grid);
  if (framePending) return;
  framePending = true;
  requestAnimationFrame(() => {
    framePending = false;
    const due = [...dirty];
    dirty.clear();
    // Every read before any write: one layout a frame, whatever the number of grids.
    const measured = due.map((g) => g.measure());
    due.forEach((g, i) => g.apply(measured[i]));
  });
}

let windowListening = false;
function listenToWindow() {
  if (windowListening) return;
  windowListening = true;
  const all = () => { for (const grid of grids.values()) scheduleFrame(grid); };
  window.addEventListener('scroll', all, { passive: true });
  window.addEventListener('resize', all);
  // Whatever moves a grid without a scroll (a picture above it loaded, another grid above it
  // grown) changes the page's height.
  new ResizeObserver(all).observe(document.documentElement);
}

export function createVirtualGrid(container, options) {
  const {
    createTile, fillTile, showPicture = () => {}, clearTile = () => {},
    minTileWidth, aspect = 1, tileHeight: heightOf = null, overscan = 1,
  } = options;
  if (grids.has(container)) grids.get(container).destroy();

  let count = Math.max(0, options.count | 0);
  // Layout: the container's width, columns, tile size, the distance from row to row.
  let width = 0;
  let columns = 1;
  let tileWidth = 0;
  let tileHeight = 0;
  let gap = 0;
  let pitch = 1;
  // Rows in the page by row number ({ element, tiles, row, pictured }); rows put aside.
  const rows = new Map();
  const spare = [];
  // The window's view of the container when last drawn, and the way the page last scrolled.
  let lastTop = null;
  let downward = true;
  let lastRange = null;
  // The focus index; whether the container holds the focus for it (its tile left the page);
  // set while the engine moves the focus itself, so its own handlers leave it be.
  let focused = 0;
  let parked = false;
  let moving = false;
  // Not laid out when last drawn (its page hidden): the grid is drawn at once when it is laid
  // out again. The view's height when last laid out.
  let unlaid = false;
  let lastViewHeight = 0;

  container.classList.add('virtual-grid');

  const rowCount = () => Math.ceil(count / columns);
  const totalHeight = () => {
    const n = rowCount();
    return n === 0 ? 0 : n * tileHeight + (n - 1) * gap;
  };

  // Columns and tile size for a width, as CSS grid's auto-fill with minmax(min, 1fr) does.
  function layOut(newWidth) {
    width = newWidth;
    const style = getComputedStyle(container);
    gap = options.gap ?? (parseFloat(style.columnGap) || 0);
    columns = Math.max(1, Math.floor((width + gap) / (minTileWidth + gap) + 1e-6));
    tileWidth = Math.max(0, (width - (columns - 1) * gap) / columns);
    tileHeight = heightOf ? heightOf(tileWidth) : tileWidth / aspect;
    pitch = Math.max(1, tileHeight + gap);
    container.style.setProperty('--virtual-columns', String(columns));
    container.style.setProperty('--virtual-row-height', `${tileHeight}px`);
  }

  let sized = null;
  function sizeContainer() {
    const height = `${totalHeight()}px`;
    if (height !== sized) container.style.height = height;
    sized = height;
  }

  // Reads where the container is: the one layout read of a frame.
  function measure() {
    const box = container.getBoundingClientRect();
    return { top: box.top, width: box.width, viewHeight: window.innerHeight };
  }

  // The rows to keep for the container at `top` of a view `viewHeight` tall: those in view,
  // and the margin either side.
  function windowAt(top, viewHeight) {
    const last = rowCount() - 1;
    const clampRow = (row) => Math.min(last, Math.max(0, row));
    const viewTop = -top;
    const viewBottom = viewHeight - top;
    const margin = overscan * viewHeight;
    const keepFrom = Math.floor((viewTop - margin) / pitch);
    const keepTo = Math.floor((viewBottom + margin) / pitch);
    if (last < 0 || keepTo < 0 || keepFrom > last) return null;
    return {
      from: clampRow(keepFrom),
      to: clampRow(keepTo),
      shownFrom: clampRow(Math.floor(viewTop / pitch)),
      shownTo: clampRow(Math.floor((viewBottom - 1) / pitch)),
    };
  }

  function tileCountOf(row) {
    return Math.min(columns, count - row * columns);
  }

  // A row element of `columns` tiles: one put aside, else a new one.
  function takeRow() {
    const record = spare.pop() ?? { element: null, tiles: [], row: -1, pictured: false };
    if (!record.element) {
      record.element = document.createElement('div');
      record.element.setAttribute('class', 'virtual-row');
    }
    fitTiles(record);
    if (!record.element.isConnected) container.append(record.element);
    return record;
  }

  // A row holds as many tiles as there are columns.
  function fitTiles(record) {
    while (record.tiles.length < columns) {
      const tile = createTile();
      tile.tabIndex = -1;
      record.tiles.push(tile);
    }
    while (record.tiles.length > columns) {
      const tile = record.tiles.pop();
      if (tile.contains(document.activeElement)) park();
      if (tile.parentNode) clearTile(tile, -1);
      tile.remove();
    }
  }

  // A row leaves the window: its tiles let go of their pictures; the focus, when in it, stays
  // with the container for its index.
  function releaseRow(record) {
    if (record.element.contains(document.activeElement)) park();
    record.tiles.forEach((tile, i) => {
      if (tile.parentNode) clearTile(tile, record.row * columns + i);
    });
    record.row = -1;
    spare.push(record);
  }

  function park() {
    parked = true;
    moving = true;
    try {
      container.focus({ preventScroll: true });
    } finally {
      moving = false;
    }
  }

  // A row shows its indexes; the tiles a last row has no index for leave the page.
  function fillRow(record, row) {
    record.row = row;
    record.pictured = false;
    record.element.style.transform = `translateY(${row * pitch}px)`;
    const shown = tileCountOf(row);
    record.tiles.forEach((tile, i) => {
      if (i < shown) {
        const index = row * columns + i;
        if (tile.parentNode !== record.element) record.element.append(tile);
        tile.setAttribute('data-index', String(index));
        fillTile(tile, index);
      } else if (tile.parentNode) {
        if (tile.contains(document.activeElement)) park();
        clearTile(tile, -1);
        tile.removeAttribute('data-index');
        tile.remove();
      }
    });
  }

  // Draws the window for the container's place in the view: rows leaving are put aside, rows
  // coming are filled (reusing those put aside), then pictures are asked for in order. With
  // `refill` (the list changed) the rows staying are filled again where they are.
  function apply(measured, { refill = false } = {}) {
    if (grids.get(container) !== api) return;
    let { top, width: measuredWidth, viewHeight } = measured;
    // Not laid out (its page hidden): a list changed meanwhile is drawn where the grid was last
    // seen, in its last layout, for the way back (its pictures are asked for once it shows);
    // else nothing is drawn until it shows.
    const hidden = measuredWidth <= 0;
    unlaid = hidden;
    if (hidden) {
      if (!refill || width <= 0 || lastTop === null) return;
      ({ top, width: measuredWidth, viewHeight } = { top: lastTop, width, viewHeight: lastViewHeight });
    }
    lastViewHeight = viewHeight;
    if (Math.abs(measuredWidth - width) > 0.01) {
      const before = columns;
      layOut(measuredWidth);
      if (columns !== before) refill = true;
    }
    sizeContainer();
    if (lastTop !== null && top !== lastTop) downward = top < lastTop;
    lastTop = top;
    const range = windowAt(top, viewHeight);
    lastRange = range;
    for (const [row, record] of rows) {
      if (!range || row < range.from || row > range.to) {
        rows.delete(row);
        releaseRow(record);
      }
    }
    if (range) {
      for (let row = range.from; row <= range.to; row += 1) {
        let record = rows.get(row);
        if (record && !refill) continue;
        if (record) {
          fitTiles(record);
        } else {
          record = takeRow();
          rows.set(row, record);
        }
        fillRow(record, row);
      }
    }
    // Rows put aside and not reused leave the page.
    for (const record of spare) if (record.element.isConnected) record.element.remove();
    if (range && !hidden) askPictures(range);
    settleFocus();
  }

  // The focus stays on its index: on its tile when in the page (again, when its row came
  // back or the tile now shows another index), else with the container.
  function settleFocus() {
    const active = document.activeElement;
    if (!container.contains(active)) return;
    if (active === container) {
      if (!parked) return;
    } else if (indexOf(active) === focused) {
      return;
    }
    const tile = tileOf(focused);
    if (tile) focusTile(tile);
    else if (active !== container) park();
  }

  // The rows' pictures not yet asked for: those on screen, then the margin ahead, then behind.
  function askPictures({ from, to, shownFrom, shownTo }) {
    const order = [];
    for (let row = shownFrom; row <= shownTo; row += 1) order.push(row);
    const below = [];
    for (let row = shownTo + 1; row <= to; row += 1) below.push(row);
    const above = [];
    for (let row = shownFrom - 1; row >= from; row -= 1) above.push(row);
    if (downward) order.push(...below, ...above);
    else order.push(...above, ...below);
    for (const row of order) {
      const record = rows.get(row);
      if (!record || record.pictured) continue;
      record.pictured = true;
      const shown = tileCountOf(row);
      for (let i = 0; i < shown; i += 1) showPicture(record.tiles[i], row * columns + i, tileWidth);
    }
  }

  function drawNow(opts) {
    apply(measure(), opts);
  }

  function tileOf(index) {
    if (!(index >= 0 && index < count)) return null;
    const record = rows.get(Math.floor(index / columns));
    return record ? record.tiles[index % columns] : null;
  }

  function indexOf(element) {
    const tile = element instanceof Element ? element.closest('[data-index]') : null;
    if (!tile || tile.parentElement?.parentElement !== container) return -1;
    return Number(tile.getAttribute('data-index'));
  }

  function focusTile(tile) {
    parked = false;
    moving = true;
    try {
      tile.focus({ preventScroll: true });
    } finally {
      moving = false;
    }
  }

  // Scrolls the window so that `index`'s row is wholly in view (the least scroll that does).
  function scrollToIndex(index) {
    if (width <= 0) return;
    const box = container.getBoundingClientRect();
    const rowTop = box.top + Math.floor(index / columns) * pitch;
    const rowBottom = rowTop + tileHeight;
    const edge = gap;
    let by = 0;
    if (rowTop < edge) by = rowTop - edge;
    else if (rowBottom > window.innerHeight - edge) by = Math.min(rowTop - edge, rowBottom - window.innerHeight + edge);
    if (by !== 0) window.scrollBy(0, by);
    drawNow();
  }

  function focusIndex(index) {
    if (count === 0) return;
    focused = Math.min(count - 1, Math.max(0, index));
    scrollToIndex(focused);
    const tile = tileOf(focused);
    if (tile) focusTile(tile);
  }

  // The index a navigation key leads to from the focus index, or null for another key.
  function target(key) {
    const last = count - 1;
    const row = Math.floor(focused / columns);
    const column = focused % columns;
    const lastRow = rowCount() - 1;
    const perPage = Math.max(1, Math.floor(window.innerHeight / pitch));
    const inRow = (r) => Math.min(last, r * columns + column);
    switch (key) {
      case 'ArrowRight': return Math.min(last, focused + 1);
      case 'ArrowLeft': return Math.max(0, focused - 1);
      case 'ArrowDown': return row < lastRow ? inRow(row + 1) : focused;
      case 'ArrowUp': return row > 0 ? inRow(row - 1) : focused;
      case 'PageDown': return inRow(Math.min(lastRow, row + perPage));
      case 'PageUp': return inRow(Math.max(0, row - perPage));
      case 'Home': return 0;
      case 'End': return last;
      default: return null;
    }
  }

  const onFocus = () => {
    if (moving || count === 0) return;
    focusIndex(focused);
  };
  const onFocusIn = (event) => {
    if (event.target === container) return;
    const index = indexOf(event.target);
    if (index >= 0) focused = index;
    parked = false;
    container.tabIndex = -1;
  };
  const onFocusOut = (event) => {
    if (container.contains(event.relatedTarget)) return;
    parked = false;
    container.tabIndex = count > 0 ? 0 : -1;
  };
  // A click on a tile focuses it; one between tiles leaves the focus where it was.
  const onMouseDown = (event) => {
    if (indexOf(event.target) < 0) event.preventDefault();
  };
  container.addEventListener('focus', onFocus);
  container.addEventListener('focusin', onFocusIn);
  container.addEventListener('focusout', onFocusOut);
  container.addEventListener('mousedown', onMouseDown);

  // A grid laid out again (its page shown) is drawn before that frame is painted, so that it
  // never shows rows of a list it has no more.
  const resizeObserver = new ResizeObserver(() => {
    if (unlaid) drawNow();
    else scheduleFrame(api);
  });

  function setCount(n, focus = focused) {
    count = Math.max(0, n | 0);
    focused = Math.min(Math.max(0, focus | 0), Math.max(0, count - 1));
    sizeContainer();
    if (!container.contains(document.activeElement)) container.tabIndex = count > 0 ? 0 : -1;
    drawNow({ refill: true });
  }

  const api = {
    measure,
    apply,
    setCount,
    reset(n) {
      focused = 0;
      setCount(n);
    },
    refill(index) {
      if (index === undefined) {
        for (const [row, record] of rows) fillRow(record, row);
        if (lastRange) askPictures(lastRange);
        return;
      }
      const tile = tileOf(index);
      if (tile) fillTile(tile, index);
    },
    tileOf,
    indexOf,
    focusIndex,
    scrollToIndex,
    key(key) {
      const next = target(key);
      if (next === null) return false;
      if (count > 0) focusIndex(next);
      return true;
    },
    activate() {
      if (count === 0) return;
      if (!tileOf(focused)) focusIndex(focused);
      tileOf(focused)?.click();
    },
    get focusedIndex() { return focused; },
    get columns() { return columns; },
    get tileWidth() { return tileWidth; },
    get count() { return count; },
    destroy() {
      if (grids.get(container) !== api) return;
      grids.delete(container);
      dirty.delete(api);
      resizeObserver.disconnect();
      container.removeEventListener('focus', onFocus);
      container.removeEventListener('focusin', onFocusIn);
      container.removeEventListener('focusout', onFocusOut);
      container.removeEventListener('mousedown', onMouseDown);
      for (const record of rows.values()) releaseRow(record);
      rows.clear();
      for (const record of spare) record.element.remove();
      spare.length = 0;
      container.classList.remove('virtual-grid');
      container.style.removeProperty('height');
      sized = null;
      container.style.removeProperty('--virtual-columns');
      container.style.removeProperty('--virtual-row-height');
      container.removeAttribute('tabindex');
    },
  };

  grids.set(container, api);
  listenToWindow();
  resizeObserver.observe(container);
  container.tabIndex = count > 0 ? 0 : -1;
  // The first screen is drawn at once, not a frame later.
  drawNow();
  return api;
}
