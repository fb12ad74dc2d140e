// The product logo and a small rasteriser shared by every picture we draw: the
// default window icon, the title-bar icon and the tray images.
//
// Shapes are tests `(x, y) => boolean` in unit coordinates (0..1 across the picture,
// y downwards); a picture is a list of layers `{ shape, colour }`, later layers
// painted over earlier ones.

function distanceToSegment(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/** The logo: a ring around a "V". */
export function logo(x, y) {
  const r = Math.hypot(x - 0.5, y - 0.5);
  if (r >= 0.40625 && r <= 0.4765625) return true;
  const stroke = 0.05859375;
  return (
    distanceToSegment(x, y, 0.3046875, 0.296875, 0.5, 0.71875) <= stroke ||
    distanceToSegment(x, y, 0.6953125, 0.296875, 0.5, 0.71875) <= stroke
  );
}

export const disc = (cx, cy, radius) => (x, y) => Math.hypot(x - cx, y - cy) <= radius;

export const outside = (shape) => (x, y) => !shape(x, y);

export const both = (a, b) => (x, y) => a(x, y) && b(x, y);

/**
 * Two circular arrows chasing each other around (cx, cy), turned by `turn` degrees
 * clockwise: two arcs of a ring, each ending in an arrowhead.
 */
export function circularArrows(cx, cy, radius, width, turn) {
  const arcSpan = 110;
  const headLength = 55;
  const inner = radius - width / 2;
  const outer = radius + width / 2;
  const headInner = radius - width * 1.35;
  const headOuter = radius + width * 1.35;
  return (x, y) => {
    const r = Math.hypot(x - cx, y - cy);
    const angle = (((Math.atan2(y - cy, x - cx) * 180) / Math.PI - turn) % 360 + 720) % 360;
    const along = angle % 180; // both arrows alike, half a turn apart
    if (along < arcSpan) return r >= inner && r <= outer;
    if (along < arcSpan + headLength) {
      // The head narrows linearly to its point, clockwise.
      const left = 1 - (along - arcSpan) / headLength;
      return Math.abs(r - radius) <= ((headOuter - headInner) / 2) * left;
    }
    return false;
  };
}

/** An 8-bit RGBA picture of `size` pixels square, anti-aliased by supersampling. */
export function rasterise(size, layers, samples = 4) {
  const rgba = Buffer.alloc(size * size * 4);
  const total = samples * samples;
  for (let py = 0; py < size; py += 1) {
    for (let px = 0; px < size; px += 1) {
      let covered = 0;
      const sum = [0, 0, 0];
      for (let sy = 0; sy < samples; sy += 1) {
        for (let sx = 0; sx < samples; sx += 1) {
          const x = (px + (sx + 0.5) / samples) / size;
          const y = (py + (sy + 0.5) / samples) / size;
          let colour;
          for (const layer of layers) if (layer.shape(x, y)) colour = layer.colour;
          if (!colour) continue;
          covered += 1;
          for (let c = 0; c < 3; c += 1) sum[c] += colour[c];
        }
      }
      if (covered === 0) continue;
      const i = (py * size + px) * 4;
      for (let c = 0; c < 3; c += 1) rgba[i + c] = Math.round(sum[c] / covered);
      rgba[i + 3] = Math.round((255 * covered) / total);
    }
  }
  return { width: size, height: size, rgba };
}

/** '#565D5F' -> [86, 93, 95] */
export function hexColour(text) {
  const value = Number.parseInt(text.replace('#', ''), 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff];
}
