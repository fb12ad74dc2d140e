// Saves a picture of each view of the built page: node e2e/screenshots.mjs <folder>
import { mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { deliver, openPage, startBrowser } from './support/browser.mjs';
import { scenarios } from './support/scenarios.mjs';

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
} finally {
  await session.close();
}
