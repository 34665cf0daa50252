// PNG pictures carrying texts as generators write them: tEXt chunks (Latin-1) before the
// image data.
import { crc32 } from 'node:zlib';

// One PNG chunk: length, type, data, CRC of type and data.
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// The PNG `png` (its bytes) with a tEXt chunk for each [keyword, text] of `texts` right after
// its header.
export function withTexts(png, texts) {
  const afterHeader = 8 + 8 + png.readUInt32BE(8) + 4;
  return Buffer.concat([
    png.subarray(0, afterHeader),
    ...texts.map(([keyword, text]) => chunk('tEXt', Buffer.from(`${keyword}\0${text}`, 'latin1'))),
    png.subarray(afterHeader),
  ]);
}
