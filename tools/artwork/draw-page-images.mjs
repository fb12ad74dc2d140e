// Draws the images the web page serves: the tray icon in both themes (plain, pending,
// and the twelve frames of the loading animation) and the title-bar logo.
// Usage: node draw-page-images.mjs <folder>   (the page's assets/velmora-logo folder)
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodeIco } from './ico.mjs';
import { both, circularArrows, disc, hexColour, logo, outside, rasterise } from './logo.mjs';
import { encodePng } from './png.mjs';

const TRAY_SIDE = 44;
const FRAME_COUNT = 12;
const PENDING_RED = hexColour('#FF5050');
const THEMES = { 'light-mode': hexColour('#000000'), 'dark-mode': hexColour('#FFFFFF') };
const TITLEBAR_GRAY = hexColour('#565D5F');
const TITLEBAR_SIDES = [256, 64, 48, 32, 16];

// The badge sits at the lower right, with a clear margin cut out of the logo around it.
const BADGE_X = 0.77;
const BADGE_Y = 0.77;
const BADGE_CLEARING = disc(BADGE_X, BADGE_Y, 0.26);
const logoAroundBadge = both(logo, outside(BADGE_CLEARING));

function trayImages(colour) {
  const png = (layers) => encodePng(rasterise(TRAY_SIDE, layers));
  const images = {
    'vl-logo.png': png([{ shape: logo, colour }]),
    'vl-logo-pending.png': png([
      { shape: logoAroundBadge, colour },
      { shape: disc(BADGE_X, BADGE_Y, 0.18), colour: PENDING_RED },
    ]),
  };
  for (let frame = 0; frame < FRAME_COUNT; frame += 1) {
    const arrows = circularArrows(BADGE_X, BADGE_Y, 0.16, 0.065, (frame * 360) / FRAME_COUNT);
    images[`loading/vl-logo-loading-${frame}.png`] = png([
      { shape: logoAroundBadge, colour },
      { shape: arrows, colour },
    ]);
  }
  return images;
}

/** Every file, by its path under the folder. */
export function drawPageImages() {
  const files = {
    'vl-logo-gray.ico': encodeIco(TITLEBAR_SIDES.map((side) => rasterise(side, [{ shape: logo, colour: TITLEBAR_GRAY }]))),
  };
  for (const [theme, colour] of Object.entries(THEMES)) {
    for (const [path, bytes] of Object.entries(trayImages(colour))) files[`${theme}/${path}`] = bytes;
  }
  return files;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2];
  if (!folder) {
    console.error('usage: node draw-page-images.mjs <folder>');
    process.exit(2);
  }
  for (const [path, bytes] of Object.entries(drawPageImages())) {
    const file = join(folder, path);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, bytes);
  }
}
