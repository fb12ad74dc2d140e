import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { installFakeIpc } from './fakeIpc.mjs';
import { serveDist } from './server.mjs';

export const distDir = fileURLToPath(new URL('../../dist', import.meta.url));

const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/** Debian's Chromium, headless; the page is served from dist/ on loopback. */
export async function startBrowser() {
  const server = await serveDist(distDir);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
  });
  return {
    url: server.url,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/** Opens the page with the fake host installed before its scripts, once fonts are in. */
export async function openPage({ browser, url }, fakeConfig = {}) {
  const page = await browser.newPage({ viewport: { width: 400, height: 700 } });
  const messages = [];
  page.on('console', (message) => messages.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => messages.push({ type: 'pageerror', text: String(error) }));
  await page.addInitScript(installFakeIpc, fakeConfig);
  await page.goto(url);
  await page.waitForSelector('#tray-container');
  await page.evaluate(() => document.fonts.ready);
  return { page, messages };
}

export function commands(page) {
  return page.evaluate(() => window.__CORVANE_FAKE__.calls);
}

/**
 * Delivers a list as the host's "notification" event and waits for its resizes, which
 * the page sends together in one render.
 */
export async function deliver(page, list) {
  const before = (await commands(page)).filter((call) => call.cmd === 'resize_window').length;
  await page.evaluate((payload) => window.__CORVANE_FAKE__.emit('notification', payload), list);
  await page.waitForFunction(
    (count) => window.__CORVANE_FAKE__.calls.filter((call) => call.cmd === 'resize_window').length >= count,
    before + 1,
  );
}
