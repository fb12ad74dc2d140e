// Draws the default window icon: the logo (a ring around a "V") in one blue on
// a transparent ground, 256 x 256. Writes a PNG and the raw RGBA pixels.
// Usage: node draw-window-icon.mjs <out.png> <out.rgba>
import { writeFileSync } from 'node:fs';
import { encodePng } from './png.mjs';

const SIDE = 256;
const BLUE = [0, 156, 201];
const SAMPLES = 4;

function distanceToSegment(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function insideLogo(x, y) {
  const c = SIDE / 2;
  const r = Math.hypot(x - c, y - c);
  if (r >= 104 && r <= 122) return true;
  const stroke = 15;
  return (
    distanceToSegment(x, y, 78, 76, 128, 184) <= stroke || distanceToSegment(x, y, 178, 76, 128, 184) <= stroke
  );
}

export function drawWindowIcon() {
  const rgba = Buffer.alloc(SIDE * SIDE * 4);
  for (let y = 0; y < SIDE; y += 1) {
    for (let x = 0; x < SIDE; x += 1) {
      let covered = 0;
      for (let sy = 0; sy < SAMPLES; sy += 1)
        for (let sx = 0; sx < SAMPLES; sx += 1)
          if (insideLogo(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES)) covered += 1;
      if (covered === 0) continue;
      const i = (y * SIDE + x) * 4;
      rgba[i] = BLUE[0];
      rgba[i + 1] = BLUE[1];
      rgba[i + 2] = BLUE[2];
      rgba[i + 3] = Math.round((255 * covered) / (SAMPLES * SAMPLES));
    }
  }
  return { width: SIDE, height: SIDE, rgba };
}

const [pngPath, rgbaPath] = process.argv.slice(2);
if (!pngPath || !rgbaPath) {
  console.error('usage: node draw-window-icon.mjs <out.png> <out.rgba>');
  process.exit(2);
}
const icon = drawWindowIcon();
writeFileSync(pngPath, encodePng(icon));
writeFileSync(rgbaPath, icon.rgba);
