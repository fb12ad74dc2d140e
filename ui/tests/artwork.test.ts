// @vitest-environment node
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { drawPageImages } from '../../tools/artwork/draw-page-images.mjs';

const files: Record<string, Buffer> = drawPageImages();
const THEMES = [
  { folder: 'light-mode', glyph: '000000' },
  { folder: 'dark-mode', glyph: 'ffffff' },
];
const frames = (folder: string) => Array.from({ length: 12 }, (_, n) => `${folder}/loading/vl-logo-loading-${n}.png`);

interface Picture {
  width: number;
  height: number;
  pixels: Buffer;
}

// Reads the PNGs our encoder writes: one IDAT, every row with filter 0.
function decodePng(bytes: Buffer): Picture & { depth: number; colourType: number; interlace: number } {
  expect(bytes.subarray(0, 8)).toEqual(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]));
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  const idat = bytes.indexOf('IDAT');
  const rows = inflateSync(bytes.subarray(idat + 4, idat + 4 + bytes.readUInt32BE(idat - 4)));
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    expect(rows[y * (width * 4 + 1)]).toBe(0);
    rows.copy(pixels, y * width * 4, y * (width * 4 + 1) + 1, (y + 1) * (width * 4 + 1));
  }
  return { width, height, depth: bytes[24], colourType: bytes[25], interlace: bytes[28], pixels };
}

// The colours of the visible pixels, as hex, with where they are.
function colours({ width, pixels }: Picture) {
  const found = new Map<string, { x: number; y: number }[]>();
  for (let i = 0; i < pixels.length; i += 4) {
    if (pixels[i + 3] === 0) continue;
    const hex = pixels.subarray(i, i + 3).toString('hex');
    if (!found.has(hex)) found.set(hex, []);
    found.get(hex)!.push({ x: (i / 4) % width, y: Math.floor(i / 4 / width) });
  }
  return found;
}

describe('tray images', () => {
  const trayPaths = THEMES.flatMap(({ folder }) => [`${folder}/vl-logo.png`, `${folder}/vl-logo-pending.png`, ...frames(folder)]);

  it('are 28 small 44 x 44 8-bit RGBA PNGs, not interlaced', () => {
    expect(Object.keys(files).sort()).toEqual([...trayPaths, 'vl-logo-gray.ico'].sort());
    for (const path of trayPaths) {
      const png = decodePng(files[path]);
      expect({ path, width: png.width, height: png.height, depth: png.depth, colourType: png.colourType, interlace: png.interlace }).toEqual({
        path,
        width: 44,
        height: 44,
        depth: 8,
        colourType: 6,
        interlace: 0,
      });
      expect(files[path].length).toBeLessThan(1024);
    }
  });

  it.each(THEMES)('$folder draws the logo in #$glyph, the pending dot in #ff5050 at the lower right', ({ folder, glyph }) => {
    for (const path of [`${folder}/vl-logo.png`, ...frames(folder)]) expect([...colours(decodePng(files[path])).keys()]).toEqual([glyph]);
    const pending = colours(decodePng(files[`${folder}/vl-logo-pending.png`]));
    expect([...pending.keys()].sort()).toEqual([glyph, 'ff5050'].sort());
    for (const { x, y } of pending.get('ff5050')!) expect(x >= 22 && y >= 22).toBe(true);
  });

  it('the frames differ only in the badge, each turned from the one before', () => {
    const pictures = frames('light-mode').map((path) => decodePng(files[path]).pixels);
    const outsideBadge = (pixels: Buffer) => pixels.filter((_, i) => (i >> 2) % 44 < 22 || (i >> 2) / 44 < 22);
    for (const pixels of pictures) expect(outsideBadge(pixels)).toEqual(outsideBadge(pictures[0]));
    // The two arrows are alike, so half a turn brings the same picture back.
    for (let n = 0; n < 6; n += 1) {
      expect(pictures[n]).not.toEqual(pictures[(n + 1) % 12]);
      expect(pictures[n + 6]).toEqual(pictures[n]);
    }
  });
});

describe('title-bar icon', () => {
  const ico = files['vl-logo-gray.ico'];
  const entries = Array.from({ length: ico.readUInt16LE(4) }, (_, n) => {
    const at = 6 + 16 * n;
    const size = ico.readUInt32LE(at + 8);
    const offset = ico.readUInt32LE(at + 12);
    return { side: ico[at] || 256, bits: ico.readUInt16LE(at + 6), data: ico.subarray(offset, offset + size) };
  });

  it('holds 256 as PNG and 64, 48, 32, 16 as 32-bit bitmaps', () => {
    expect(ico.readUInt16LE(2)).toBe(1);
    expect(entries.map(({ side, bits }) => [side, bits])).toEqual([256, 64, 48, 32, 16].map((side) => [side, 32]));
    expect(decodePng(entries[0].data).width).toBe(256);
    for (const { side, data } of entries.slice(1)) {
      expect([data.readUInt32LE(0), data.readInt32LE(4), data.readInt32LE(8), data.readUInt16LE(14)]).toEqual([40, side, side * 2, 32]);
      expect(data.length).toBe(40 + side * side * 4 + Math.ceil(side / 32) * 4 * side);
    }
  });

  it('draws the logo in #565d5f', () => {
    expect([...colours(decodePng(entries[0].data)).keys()]).toEqual(['565d5f']);
    const bitmap = entries[4].data.subarray(40, 40 + 16 * 16 * 4);
    for (let i = 0; i < bitmap.length; i += 4) {
      if (bitmap[i + 3] > 0) expect(bitmap.subarray(i, i + 3).toString('hex')).toBe('5f5d56'); // BGR
    }
  });
});
