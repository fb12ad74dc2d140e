// A Windows icon file: the largest image stored as PNG (as Windows expects for 256
// pixels), the others as 32-bit BGRA bitmaps with their 1-bit mask.
import { encodePng } from './png.mjs';

function bitmap({ width, height, rgba }) {
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(width, 4);
  header.writeInt32LE(height * 2, 8); // colour rows, then mask rows
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    const row = height - 1 - y; // bottom-up
    for (let x = 0; x < width; x += 1) {
      const from = (y * width + x) * 4;
      const to = (row * width + x) * 4;
      pixels[to] = rgba[from + 2];
      pixels[to + 1] = rgba[from + 1];
      pixels[to + 2] = rgba[from];
      pixels[to + 3] = rgba[from + 3];
    }
  }
  // The alpha channel decides; the mask, all zero, only has to be there.
  const maskRow = Math.ceil(width / 32) * 4;
  return Buffer.concat([header, pixels, Buffer.alloc(maskRow * height)]);
}

/** `images`: pictures of 256 pixels or less; the 256 one goes in as PNG. */
export function encodeIco(images) {
  const datas = images.map((image) => (image.width >= 256 ? encodePng(image) : bitmap(image)));
  const directory = Buffer.alloc(6 + 16 * images.length);
  directory.writeUInt16LE(0, 0);
  directory.writeUInt16LE(1, 2); // icon
  directory.writeUInt16LE(images.length, 4);
  let offset = directory.length;
  images.forEach((image, n) => {
    const entry = 6 + 16 * n;
    directory[entry] = image.width % 256; // 0 means 256
    directory[entry + 1] = image.height % 256;
    directory.writeUInt16LE(1, entry + 4); // planes
    directory.writeUInt16LE(32, entry + 6); // bits per pixel
    directory.writeUInt32LE(datas[n].length, entry + 8);
    directory.writeUInt32LE(offset, entry + 12);
    offset += datas[n].length;
  });
  return Buffer.concat([directory, ...datas]);
}
