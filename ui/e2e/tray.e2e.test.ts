import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { commands, deliver, distDir, openPage } from './support/browser.mjs';
import { scenarios } from './support/scenarios.mjs';
import { useBrowser } from './support/session';

const session = useBrowser();

const windowCommands = /^(resize_window|plugin:window\|)/;

async function windowCommandsAfter(page: Page, events: Record<string, unknown>[]) {
  await page.evaluate(() => (window.__CORVANE_FAKE__.calls.length = 0));
  for (const event of events) await page.evaluate((fields) => window.__CORVANE_FAKE__.pressTray(fields), event);
  return async () => (await commands(page)).map((call) => call.cmd).filter((cmd) => windowCommands.test(cmd));
}

const hiddenSequence = ['plugin:window|is_visible', 'resize_window', 'plugin:window|show', 'plugin:window|set_focus'];

const fileBytes = async (path: string) => Array.from(await readFile(join(distDir, path)));

describe('tray icon presses', () => {
  it.each([
    { state: 'hidden', visible: false, minimized: false, expected: hiddenSequence },
    { state: 'shown', visible: true, minimized: false, expected: ['plugin:window|is_visible', 'plugin:window|is_minimized', 'resize_window', 'plugin:window|hide'] },
    { state: 'minimised', visible: true, minimized: true, expected: ['plugin:window|is_visible', 'plugin:window|is_minimized', 'plugin:window|unminimize'] },
  ])('a left press on a $state window: $expected', async ({ visible, minimized, expected }) => {
    const { page, messages } = await openPage(session(), {
      answers: { 'plugin:window|is_visible': { value: visible }, 'plugin:window|is_minimized': { value: minimized } },
    });
    await expect.poll(await windowCommandsAfter(page, [{}])).toEqual(expected);
    await expect.poll(() => messages).toContainEqual({ type: 'log', text: 'Tray icon changed successfully' });
    await page.close();
  });

  it.each([
    { name: 'a right press', fields: { button: 'Right' } },
    { name: 'a left release', fields: { buttonState: 'Up' } },
    { name: 'a double click', fields: { type: 'DoubleClick' } },
    { name: 'the pointer entering', fields: { type: 'Enter', button: undefined, buttonState: undefined } },
  ])('$name does nothing', async ({ fields }) => {
    const { page, messages } = await openPage(session());
    // A left press after it shows what the first one would have added.
    await expect.poll(await windowCommandsAfter(page, [fields, {}])).toEqual(hiddenSequence);
    expect(messages.filter((m) => m.text === 'Tray icon changed successfully')).toHaveLength(1);
    await page.close();
  });

  it('a refused window command stops the press and is reported', async () => {
    const { page, messages } = await openPage(session(), {
      answers: { 'plugin:window|show': { error: 'Command plugin:window|show not allowed by ACL' } },
    });
    const sent = await windowCommandsAfter(page, [{}]);
    await expect
      .poll(() => messages)
      .toContainEqual({ type: 'error', text: 'Error changing tray icon: Command plugin:window|show not allowed by ACL' });
    expect(await sent()).toEqual(['plugin:window|is_visible', 'resize_window', 'plugin:window|show']);
    await page.close();
  });
});

describe('tray icon images from the built page', () => {
  it('starts on the light plain logo and animates the served frames during a restart', async () => {
    const { page } = await openPage(session());
    await page.waitForFunction(() => window.__CORVANE_FAKE__.trayImage() !== undefined);
    expect(await page.evaluate(() => window.__CORVANE_FAKE__.trayImage())).toEqual(
      await fileBytes('assets/velmora-logo/light-mode/vl-logo.png'),
    );
    await page.evaluate(() => (window.__CORVANE_FAKE__.answers.check_is_dark_themed = { value: true }));
    await deliver(page, scenarios.find((s) => s.view === 'RestartInitiated')!.list);
    await page.waitForFunction(() => window.__CORVANE_FAKE__.calls.filter((c) => c.cmd === 'plugin:tray|set_icon').length >= 4);
    const shown = await page.evaluate(() =>
      window.__CORVANE_FAKE__.calls.filter((c) => c.cmd === 'plugin:tray|set_icon').map((c) => c.image),
    );
    for (const [n, image] of shown.slice(1, 4).entries()) {
      expect(image).toEqual(await fileBytes(`assets/velmora-logo/dark-mode/loading/vl-logo-loading-${n}.png`));
    }
    await page.close();
  });
});
