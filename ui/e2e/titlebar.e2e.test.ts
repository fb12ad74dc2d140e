import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { commands, deliver, openPage } from './support/browser.mjs';
import { scenarios } from './support/scenarios.mjs';
import { useBrowser } from './support/session';

const session = useBrowser();

const windowCalls = (page: Page) => async () =>
  (await commands(page)).map((call) => call.cmd).filter((cmd) => /^(resize_window|plugin:window\|)/.test(cmd));

const style = (page: Page, selector: string, property: string) =>
  page.locator(selector).first().evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property);

describe('title bar', () => {
  it.each([
    { target: 'the free space', selector: '.titlebar', position: { x: 150, y: 15 }, expected: ['plugin:window|start_dragging'] },
    { target: 'the name', selector: '.titlebar-title', position: { x: 5, y: 5 }, expected: [] },
    { target: 'the logo', selector: '.titlebar-logo', position: { x: 9, y: 9 }, expected: [] },
    { target: 'the disabled maximise button', selector: '#titlebar-maximize', position: { x: 20, y: 15 }, expected: [] },
  ])('a press on $target: $expected', async ({ selector, position, expected }) => {
    const { page } = await openPage(session());
    await page.locator(selector).click({ position, force: true });
    // The minimise button after it shows what the first press would have added.
    await page.locator('#titlebar-minimize').click();
    await expect.poll(windowCalls(page)).toEqual([...expected, 'plugin:window|minimize']);
    await page.close();
  });

  it('a double click on the free space drags, then asks for the maximise toggle', async () => {
    const { page } = await openPage(session());
    await page.locator('.titlebar').dblclick({ position: { x: 150, y: 15 } });
    await expect.poll(windowCalls(page)).toEqual(['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize']);
    await page.close();
  });

  it('close hides, then resizes', async () => {
    const { page } = await openPage(session());
    await page.locator('#titlebar-close').click();
    await expect.poll(windowCalls(page)).toEqual(['plugin:window|hide', 'resize_window']);
    await page.close();
  });
});

describe('styles', () => {
  it('sets the palette, type and sizes', async () => {
    const { page } = await openPage(session());
    await deliver(page, scenarios.find((s) => s.view === 'RestartInitiated')!.list);
    const expected: [string, string, string][] = [
      ['html', 'font-size', '14px'],
      ['body', 'background-color', 'rgba(0, 0, 0, 0)'],
      ['.tray-container-wrapper', 'width', '340px'],
      ['.tray-container-wrapper', 'background-color', 'rgb(243, 243, 243)'],
      ['.tray-container-wrapper', 'border-radius', '8px'],
      ['.titlebar', 'height', '30px'],
      ['.titlebar-logo', 'width', '18px'],
      ['.titlebar-title', 'font-size', '12.25px'],
      ['.titlebar-title', 'color', 'rgb(86, 93, 95)'],
      ['.titlebar-title', 'user-select', 'none'],
      ['#titlebar-close', 'width', '45px'],
      ['#titlebar-close', 'height', '30px'],
      ['#titlebar-maximize', 'color', 'rgb(192, 192, 192)'],
      ['#titlebar-maximize', 'pointer-events', 'none'],
      ['header h1', 'font-size', '21px'],
      ['header h1', 'line-height', '24px'],
      ['header h1', 'font-weight', '700'],
      ['header', 'padding-top', '18px'],
      ['.description p', 'font-size', '12.25px'],
      ['.description p', 'color', 'rgb(86, 93, 95)'],
      ['.description p', 'font-weight', '500'],
      ['.container', 'padding', '8px 16px 24px'],
      ['.components-section', 'row-gap', '16px'],
      ['.progress-status-container', 'background-color', 'rgb(255, 255, 255)'],
      ['.progress-status-container .status', 'font-weight', '700'],
      ['.progress-bar', 'height', '5px'],
      ['.progress-bar', 'border-radius', '3px'],
      ['.progress-bar', 'animation-duration', '3s'],
      ['.progress-bar-container .icon', 'color', 'rgb(0, 103, 192)'],
      ['footer', 'background-color', 'rgb(234, 234, 234)'],
      ['footer', 'border-top', '1px solid rgba(0, 0, 0, 0.1)'],
      ['footer', 'padding', '16px'],
      ['.two-lines-limit', 'line-height', '16px'],
    ];
    const actual = [];
    for (const [selector, property] of expected) actual.push([selector, property, await style(page, selector, property)]);
    expect(actual).toEqual(expected);
    expect(await style(page, 'p', 'font-family')).toMatch(/^Montserrat, Roboto, "Helvetica Neue", helvetica, arial, sans-serif$/);
    await page.close();
  });

  it('the buttons of the bar light up under the pointer and show keyboard focus', async () => {
    const { page } = await openPage(session());
    // The colours fade in over 0.25 s.
    await page.locator('#titlebar-close').hover();
    await expect.poll(() => style(page, '#titlebar-close', 'background-color')).toBe('rgb(236, 0, 8)');
    await expect.poll(() => style(page, '#titlebar-close', 'color')).toBe('rgb(255, 255, 255)');
    await page.locator('#titlebar-minimize').hover();
    await expect.poll(() => style(page, '#titlebar-minimize', 'background-color')).toBe('rgb(216, 216, 216)');
    await page.mouse.move(150, 300);
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('titlebar-minimize');
    expect(await style(page, '#titlebar-minimize', 'outline')).toBe('rgb(32, 32, 32) solid 3px');
    expect(await style(page, '#titlebar-minimize', 'outline-offset')).toBe('-3px');
    await page.close();
  });

  it('the view button is blue, lighter under the pointer', async () => {
    const { page } = await openPage(session());
    await deliver(page, scenarios.find((s) => s.view === 'RestartRequired')!.list);
    const button = 'button.button';
    expect(await style(page, button, 'background-color')).toBe('rgb(0, 103, 192)');
    expect(await style(page, button, 'cursor')).toBe('pointer');
    expect(await style(page, button, 'border-bottom')).toBe('1px solid rgb(0, 62, 115)');
    await page.locator(button).hover();
    await expect.poll(() => style(page, button, 'background-color')).toBe('rgb(38, 130, 210)');
    await page.close();
  });
});

describe('demo keys', () => {
  const demo = { answers: { get_demo_mode: { value: true } } };
  const title = (page: Page) => page.locator('header h1').textContent();
  const deadline = (page: Page) => page.locator('.deadline').textContent();
  const hourAhead = (page: Page) =>
    page.evaluate(() =>
      new Intl.DateTimeFormat('en-US', { month: 'short', day: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit', hour12: true }).format(
        Date.now() + 3600 * 1000,
      ),
    );

  it.each(['Digit1', 'Numpad1', 'Shift+Digit1'])('%s shows RestartRequired with a deadline an hour ahead', async (key) => {
    const { page } = await openPage(session(), demo);
    const before = await hourAhead(page);
    await page.keyboard.press(key);
    expect(await title(page)).toBe('Restart Required');
    // A minute may turn while the key goes in.
    expect([before, await hourAhead(page)]).toContain(await deadline(page));
    await page.keyboard.press('Numpad0');
    expect(await title(page)).toBe('Up to Date');
    await page.close();
  });

  it('2 and then its button: InstallStarted, with nothing sent to the agent and the window left alone', async () => {
    const { page } = await openPage(session(), demo);
    await page.keyboard.press('2');
    expect(await title(page)).toBe('Install Updates');
    await page.getByRole('button', { name: 'Install Updates' }).click();
    expect(await title(page)).toBe('Installing Updates');
    expect(await page.locator('.progress-bar').count()).toBe(1);
    const sent = (await commands(page)).map((call) => call.cmd);
    expect(sent).not.toContain('dismiss_notification');
    expect(sent).not.toContain('display_reminder');
    await page.close();
  });

  it('outside demo mode the digit keys do nothing', async () => {
    const { page } = await openPage(session());
    for (const key of ['1', '2', 'Numpad1']) await page.keyboard.press(key);
    expect(await title(page)).toBe('Up to Date');
    await page.close();
  });
});
