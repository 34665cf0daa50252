// Which picture a tile asks for: the thumbnail of the size it needs at the screen's pixel
// ratio, from the host's shared thumbnail cache. Only asset URLs have thumbnails; any other
// picture (the sample library's) is shown as it is.

// The host's two thumbnail sizes and the longest side each has, in device pixels.
const sizes = [['large', 256], ['x-large', 512]];

// The URL of the thumbnail of the picture `url` for a tile `cssWidth` CSS pixels wide: the
// smallest size that fills it on this screen, else the largest.
export function thumbnailUrl(url, cssWidth) {
  if (typeof url !== 'string' || !url.startsWith('asset://')) return url;
  const needed = cssWidth * (window.devicePixelRatio || 1);
  const [name] = sizes.find(([, side]) => needed <= side) ?? sizes.at(-1);
  return `${url}?thumb=${name}`;
}

// The thumbnail a card's hero picture shows: the largest.
export const heroThumbnailUrl = (url) => thumbnailUrl(url, Infinity);
