// A picture's file from its asset URL, read in the page: the host writes every asset URL as
// "asset://localhost/" and the file's absolute path with each byte outside A-Z a-z 0-9 - . _ ~
// percent-encoded (library/asset_url.cpp), "/" included, so a "?" begins the query
// ("?thumb=large") and nothing else. Reading it here spares the host a get_file_path a picture.

const prefix = 'asset://localhost/';

// The path of the file `url` names, or null when it is no asset URL of a file: another kind of
// URL (the sample library's pictures), a path that is not absolute, holds a NUL, or whose
// bytes are no UTF-8 (the host refuses such a path too).
export function pathOfAssetUrl(url) {
  if (typeof url !== 'string' || !url.startsWith(prefix)) return null;
  let rest = url.slice(prefix.length);
  const query = rest.indexOf('?');
  if (query >= 0) rest = rest.slice(0, query);
  const path = percentDecoded(rest);
  if (path === null || !path.startsWith('/') || path.includes('\0')) return null;
  return path;
}

const utf8 = new TextDecoder('utf-8', { fatal: true });
const encoder = new TextEncoder();

// The text whose UTF-8 bytes `text` percent-encodes, or null when they are no UTF-8. A "%"
// without two hex digits after it stands for itself, as the host decodes it.
function percentDecoded(text) {
  if (!text.includes('%')) return text;
  const bytes = [];
  for (let i = 0; i < text.length; i += 1) {
    if (text[i] === '%' && /^[0-9A-Fa-f]{2}$/.test(text.slice(i + 1, i + 3))) {
      bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      const code = text.codePointAt(i);
      if (code > 0x7f) {
        const char = String.fromCodePoint(code);
        bytes.push(...encoder.encode(char));
        i += char.length - 1;
      } else {
        bytes.push(code);
      }
    }
  }
  try {
    return utf8.decode(new Uint8Array(bytes));
  } catch {
    return null;
  }
}
