import { describe, expect, it } from 'vitest';
import { commands, deliver, openPage } from './support/browser.mjs';
import { scenarios } from './support/scenarios.mjs';
import { useBrowser } from './support/session';

const session = useBrowser();

const containerHeight = (page: import('playwright-core').Page) =>
  page.evaluate(() => document.getElementById('tray-container')!.clientHeight);

async function resizeHeights(page: import('playwright-core').Page) {
  return (await commands(page)).filter((call) => call.cmd === 'resize_window').map((call) => call.args);
}

describe('the built page', () => {
  it('loads one script and one stylesheet and sends no resize at start', async () => {
    const { page, messages } = await openPage(session());
    expect(await page.title()).toBe('Tessary Companion');
    expect(await page.locator('head script[type="module"]').count()).toBe(1);
    expect(await page.locator('head link[rel="stylesheet"]').count()).toBe(1);
    expect(await page.evaluate(() => document.documentElement.getAttribute('--vl-platform'))).toBe('windows');
    expect((await commands(page)).map((call) => call.cmd)).not.toContain('resize_window');
    expect(messages.filter((m) => m.type === 'pageerror')).toEqual([]);
    await page.close();
  });

  it.each(scenarios)('shows $view and sizes the window to its content', async ({ title, list }) => {
    const { page, messages } = await openPage(session());
    await deliver(page, list);
    expect(await page.locator('header h1').textContent()).toBe(title);
    const height = await containerHeight(page);
    expect(height).toBeGreaterThan(200);
    for (const args of await resizeHeights(page)) expect(args).toEqual({ width: 340, height });
    expect(messages).toContainEqual({ type: 'log', text: `Window was successfully resized. Width: 340, height: ${height}` });
    await page.close();
  });

  it('the button acknowledges and the resize follows the progress view', async () => {
    const { page } = await openPage(session());
    await deliver(page, scenarios.find((s) => s.view === 'RestartRequired')!.list);
    const before = (await resizeHeights(page)).length;
    await page.getByRole('button', { name: 'Update and Restart Now' }).click();
    await page.waitForFunction((n: number) => window.__CORVANE_FAKE__.calls.filter((c) => c.cmd === 'resize_window').length > n, before);
    expect(await page.locator('header h1').textContent()).toBe('Preparing for Restart');
    expect((await commands(page)).find((c) => c.cmd === 'dismiss_notification')?.args).toEqual({
      notificationId: 'a1b2c3',
    });
    expect((await resizeHeights(page)).at(-1)).toEqual({ width: 340, height: await containerHeight(page) });
    await page.close();
  });

  it('scrolls to its button inside a window shorter than itself', async () => {
    const { page } = await openPage(session());
    const [restart] = scenarios.find((s) => s.view === 'RestartRequired')!.list;
    const message = "Your device must restart to finish installing this month's security updates. ".repeat(20);
    await deliver(page, [{ ...restart, custom_message: message }]);
    const height = await containerHeight(page);
    expect(height).toBeGreaterThan(720);
    // The host holds the window at the screen's work area.
    await page.setViewportSize({ width: 340, height: 720 });
    const button = page.getByRole('button', { name: 'Update and Restart Now' });
    const inView = async () => {
      const box = (await button.boundingBox())!;
      return box.y >= 0 && box.y + box.height <= 720;
    };
    expect(await inView()).toBe(false);
    await page.mouse.move(170, 360);
    await page.mouse.wheel(0, height);
    await page.waitForFunction(() => document.scrollingElement!.scrollTop > 0, null, { timeout: 5000 });
    await expect.poll(inView).toBe(true);
    const box = (await button.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await expect
      .poll(async () => (await commands(page)).find((c) => c.cmd === 'dismiss_notification')?.args)
      .toEqual({ notificationId: 'a1b2c3' });
    await page.close();
  });

  it.each(['RestartRequired', 'InstallUpdates'])('wraps a long word of the custom message in %s', async (view) => {
    const { page } = await openPage(session());
    const [notification] = scenarios.find((s) => s.view === view)!.list;
    const link = `https://updates.example.com/${'notes/'.repeat(45)}`;
    await deliver(page, [{ ...notification, custom_message: `Read ${link} first.` }]);
    const message = page.locator('.description p', { hasText: 'Read https://' });
    await expect.poll(() => message.count()).toBe(1);
    const [wide, shown, textRight] = await page.evaluate(() => {
      const text = document.querySelector('.description p') as HTMLElement;
      const words = document.createRange();
      words.selectNodeContents(text);
      return [text.scrollWidth, text.clientWidth, words.getBoundingClientRect().right];
    });
    expect(wide).toBe(shown);
    expect(textRight).toBeLessThanOrEqual(340);
    await page.close();
  });

  it('never opens a context menu', async () => {
    const { page } = await openPage(session());
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.querySelector('main')!.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(prevented).toBe(true);
    await page.close();
  });

  it('cuts a long branding text after two lines', async () => {
    const { page } = await openPage(session());
    await page.evaluate(() => window.__CORVANE_FAKE__.emit('set-branding-message', 'Managed by the team. '.repeat(12)));
    const [shown, full] = await page.evaluate(() => {
      const footer = document.querySelector('.two-lines-limit') as HTMLElement;
      return [footer.clientHeight, footer.scrollHeight];
    });
    expect(shown).toBe(32);
    expect(full).toBeGreaterThan(shown);
    await page.close();
  });
});
