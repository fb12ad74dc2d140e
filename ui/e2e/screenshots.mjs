// Saves a picture of each view of the built page, and a sheet of the tray images on
// light and dark grounds at four times their size: node e2e/screenshots.mjs <folder>
import { mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { deliver, openPage, startBrowser } from './support/browser.mjs';
import { scenarios } from './support/scenarios.mjs';

function traySheet(url) {
  const names = ['vl-logo', 'vl-logo-pending', ...Array.from({ length: 12 }, (_, n) => `loading/vl-logo-loading-${n}`)];
  const row = (theme, ground) =>
    `<div style="background:${ground};padding:8px;display:flex;gap:8px">${names
      .map((name) => `<img src="${url}assets/velmora-logo/${theme}/${name}.png" width="88" height="88" style="image-rendering:pixelated">`)
      .join('')}</div>`;
  return `<div id="sheet" style="display:inline-block">${row('light-mode', '#f3f3f3')}${row('dark-mode', '#202020')}</div>`;
}

const folder = resolve(process.argv[2] ?? 'screenshots');
await mkdir(folder, { recursive: true });
const session = await startBrowser();
try {
  for (const { view, list } of scenarios) {
    const { page } = await openPage(session);
    await deliver(page, list);
    const file = join(folder, `${view}.png`);
    await page.locator('#tray-container').screenshot({ path: file, animations: 'disabled' });
    console.log(file);
    await page.close();
  }
  const page = await session.browser.newPage();
  await page.goto(session.url);
  await page.setContent(traySheet(session.url));
  await page.evaluate(() => Promise.all([...document.images].map((image) => image.decode())));
  const file = join(folder, 'tray-icons.png');
  await page.locator('#sheet').screenshot({ path: file });
  console.log(file);
  await page.close();
} finally {
  await session.close();
}
