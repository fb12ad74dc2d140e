// Draws the default window icon: the logo in one blue on a transparent ground,
// 256 x 256. Writes a PNG and the raw RGBA pixels.
// Usage: node draw-window-icon.mjs <out.png> <out.rgba>
import { writeFileSync } from 'node:fs';
import { logo, rasterise } from './logo.mjs';
import { encodePng } from './png.mjs';

const SIDE = 256;
const BLUE = [0, 156, 201];

const [pngPath, rgbaPath] = process.argv.slice(2);
if (!pngPath || !rgbaPath) {
  console.error('usage: node draw-window-icon.mjs <out.png> <out.rgba>');
  process.exit(2);
}
const icon = rasterise(SIDE, [{ shape: logo, colour: BLUE }]);
writeFileSync(pngPath, encodePng(icon));
writeFileSync(rgbaPath, icon.rgba);
