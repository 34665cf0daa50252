// The pictures of tiles in a windowed grid (gallery tiles, cards). A tile that scrolls away
// must call off its thumbnail before the host makes it, and WebKit keeps an <img>'s load going
// when its src goes: so a thumbnail from the host is fetched, with a signal to abort it, and
// shown from the fetched bytes; an aborted fetch is what tells the host the page no longer
// waits. Any other picture (the sample library's, not from the host) is the img's src as it is.
//
//   showTilePicture(img, url)  img shows `url` (nothing new when it shows or loads it already);
//                              data-picture says which picture the img has asked for
//   dropTilePicture(img)       img lets its picture go, and a fetch under way is aborted

const loads = new WeakMap();

const fetched = (url) => typeof url === 'string' && url.startsWith('asset://');

// A fetched picture's object URL lives until the img has decoded it (or failed to).
function release(load) {
  if (load.objectUrl) {
    URL.revokeObjectURL(load.objectUrl);
    load.objectUrl = null;
  }
}

export function dropTilePicture(img) {
  const load = loads.get(img);
  if (load) {
    loads.delete(img);
    load.controller?.abort();
    release(load);
  }
  img.removeAttribute('src');
  delete img.dataset.picture;
}

export function showTilePicture(img, url) {
  if (loads.get(img)?.url === url) return;
  dropTilePicture(img);
  img.dataset.picture = url;
  if (!fetched(url)) {
    loads.set(img, { url, controller: null, objectUrl: null });
    img.src = url;
    return;
  }
  const load = { url, controller: new AbortController(), objectUrl: null };
  loads.set(img, load);
  fetch(url, { signal: load.controller.signal })
    .then((response) => (response.ok ? response.blob() : Promise.reject(new Error(String(response.status)))))
    .then((blob) => {
      if (loads.get(img) !== load) return;
      load.controller = null;
      load.objectUrl = URL.createObjectURL(blob);
      const done = () => { if (loads.get(img) === load) release(load); };
      img.addEventListener('load', done, { once: true });
      img.addEventListener('error', done, { once: true });
      img.src = load.objectUrl;
    })
    .catch(() => {
      // Called off (the tile went on), or the host had nothing: the img shows none, as a
      // missing picture does.
      if (loads.get(img) === load) load.controller = null;
    });
}
