import { flushPromises } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FakeIpcConfig } from '../e2e/support/fakeIpc.mjs';
import { imagePath, loadModules } from './support/page';

const LIGHT = '/assets/velmora-logo/light-mode';
const DARK = '/assets/velmora-logo/dark-mode';
const frame = (n: number, folder = LIGHT) => `${folder}/loading/vl-logo-loading-${n}.png`;

async function startTray(config: FakeIpcConfig = {}) {
  const { state } = await loadModules(config);
  const { trayIconController } = await import('@/tray/trayIconController');
  const fake = window.__CORVANE_FAKE__;
  const started = trayIconController();
  started.catch(() => {}); // looked at by the tests that expect a failure
  await flushPromises();
  const show = async (view: string) => {
    state.handleChangeComponent(view, {});
    await flushPromises();
  };
  const setIcons = () => fake.calls.filter((c) => c.cmd === 'plugin:tray|set_icon').map((c) => imagePath(c.image));
  const tick = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms);
    await flushPromises();
  };
  return { state, fake, started, show, setIcons, tick, shown: () => imagePath(fake.trayImage()) };
}

// Only the animation timer is faked; promises settle through the real scheduler.
const fakeIntervals = () => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
afterEach(() => vi.useRealTimers());

describe('tray icon images', () => {
  it('at start: one theme query, the light plain logo, released once the icon has it', async () => {
    const { fake, started, setIcons } = await startTray();
    await expect(started).resolves.toBeUndefined();
    expect(fake.commands().filter((cmd) => cmd === 'check_is_dark_themed')).toHaveLength(1);
    expect(fake.trays.get('tray')?.tooltip).toBe('Velmora');
    expect(setIcons()).toEqual([`${LIGHT}/vl-logo.png`]);
    expect(fake.images.size).toBe(0);
  });

  it.each([
    { view: 'RestartRequired', dark: false, image: `${LIGHT}/vl-logo-pending.png` },
    { view: 'InstallUpdates', dark: true, image: `${DARK}/vl-logo-pending.png` },
    { view: 'SomethingFailed', dark: false, image: `${LIGHT}/vl-logo-pending.png` },
    { view: 'NoUpdates', dark: true, image: `${DARK}/vl-logo.png` },
    { view: 'NotAView', dark: false, image: `${LIGHT}/vl-logo.png` },
    { view: 'constructor', dark: true, image: `${DARK}/vl-logo.png` },
    { view: '__proto__', dark: false, image: `${LIGHT}/vl-logo.png` },
  ])('$view with dark theme $dark shows $image', async ({ view, dark, image }) => {
    const { show, shown } = await startTray({ answers: { check_is_dark_themed: { value: dark } } });
    await show(view);
    expect(shown()).toBe(image);
  });

  it('a theme switch while the view stays leaves the image until the next change', async () => {
    const { fake, shown, show } = await startTray();
    fake.answers.check_is_dark_themed = { value: true };
    await flushPromises();
    expect(shown()).toBe(`${LIGHT}/vl-logo.png`);
    await show('RestartRequired');
    expect(shown()).toBe(`${DARK}/vl-logo-pending.png`);
  });

  it('only the latest of several changes waiting for the theme sets an image', async () => {
    const { fake, show, setIcons, shown } = await startTray();
    fake.hold.add('check_is_dark_themed');
    await show('RestartRequired');
    await show('RestartInitiated');
    await show('NoUpdates');
    fake.settle('check_is_dark_themed', { value: false });
    fake.settle('check_is_dark_themed', { value: false });
    fake.settle('check_is_dark_themed', { value: true });
    await flushPromises();
    expect(setIcons()).toEqual([`${LIGHT}/vl-logo.png`, `${DARK}/vl-logo.png`]);
    expect(shown()).toBe(`${DARK}/vl-logo.png`);
  });

  it('a theme answer that comes back after a newer one sets nothing', async () => {
    const { fake, show, shown, setIcons } = await startTray();
    fake.hold.add('check_is_dark_themed');
    await show('RestartRequired');
    await show('NoUpdates');
    const [older] = fake.pending.splice(0, 1);
    fake.settle('check_is_dark_themed', { value: true });
    await flushPromises();
    older.resolve(false);
    await flushPromises();
    expect(setIcons()).toEqual([`${LIGHT}/vl-logo.png`, `${DARK}/vl-logo.png`]);
    expect(shown()).toBe(`${DARK}/vl-logo.png`);
  });

  it('an image that cannot be made keeps the previous one', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fake, show, shown } = await startTray();
    fake.answers['plugin:image|from_bytes'] = { error: 'Unrecognized image format' };
    await show('RestartRequired');
    expect(shown()).toBe(`${LIGHT}/vl-logo.png`);
    expect(error).toHaveBeenCalledWith('Error fetching image:', 'Unrecognized image format');
    expect(error).toHaveBeenCalledWith('Error setting static icon:', new Error('Failed to fetch image'));
  });

  it('a failed theme query stops the animation, keeps the image, and the next change tries again', async () => {
    fakeIntervals();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fake, show, shown, tick } = await startTray();
    await show('InstallStarted');
    fake.answers.check_is_dark_themed = { error: 'registry unreadable' };
    await show('RestartRequired');
    await tick(1000);
    expect(shown()).toBe(frame(0));
    expect(error).toHaveBeenCalledWith('Error checking the theme:', 'registry unreadable');
    fake.answers.check_is_dark_themed = { value: false };
    await show('NoUpdates');
    expect(shown()).toBe(`${LIGHT}/vl-logo.png`);
  });
});

describe('tray icon animation', () => {
  it('shows frames 0 to 11 every 200 ms, then 0 again, and stops when the view goes', async () => {
    fakeIntervals();
    const { show, setIcons, shown, tick } = await startTray();
    await show('RestartInitiated');
    expect(shown()).toBe(frame(0));
    await tick(199);
    expect(shown()).toBe(frame(0));
    await tick(1);
    expect(shown()).toBe(frame(1));
    await tick(200 * 11);
    expect(setIcons().slice(1)).toEqual([...Array.from({ length: 12 }, (_, n) => frame(n)), frame(0)]);
    await show('NoUpdates');
    await tick(1000);
    expect(shown()).toBe(`${LIGHT}/vl-logo.png`);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a change between progress views starts again at frame 0', async () => {
    fakeIntervals();
    const { show, shown, tick } = await startTray();
    await show('InstallStarted');
    await tick(600);
    expect(shown()).toBe(frame(3));
    await show('RestartInitiated');
    expect(shown()).toBe(frame(0));
    await tick(200);
    expect(shown()).toBe(frame(1));
    expect(vi.getTimerCount()).toBe(1);
  });

  it('never starts when the view changes while the first frame is loading', async () => {
    fakeIntervals();
    const { show, shown, setIcons, tick } = await startTray();
    const loading = new Map<string, () => void>();
    vi.stubGlobal(
      'fetch',
      (path: string) =>
        new Promise<Response>((resolve) => loading.set(path, () => resolve(new Response(new TextEncoder().encode(path))))),
    );
    await show('RestartInitiated');
    await show('NoUpdates');
    loading.get(`${LIGHT}/vl-logo.png`)!();
    await flushPromises();
    loading.get(frame(0))!();
    await tick(1000);
    expect(setIcons()).toEqual([`${LIGHT}/vl-logo.png`, `${LIGHT}/vl-logo.png`]);
    expect(shown()).toBe(`${LIGHT}/vl-logo.png`);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a frame that fails is skipped and tried again on the next turn', async () => {
    fakeIntervals();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { show, shown, tick } = await startTray();
    let failing = true;
    vi.stubGlobal('fetch', async (path: string) => {
      if (path === frame(1) && failing) throw new TypeError('Failed to fetch');
      return new Response(new TextEncoder().encode(path));
    });
    await show('RestartInitiated');
    await tick(200);
    expect(shown()).toBe(frame(0));
    expect(error).toHaveBeenCalledWith('Error setting static icon:', new Error('Failed to fetch image'));
    await tick(200);
    expect(shown()).toBe(frame(2));
    failing = false;
    await tick(200 * 11);
    expect(shown()).toBe(frame(1));
  });

  it('keeps open images bounded over 1,000 view changes in both themes', async () => {
    fakeIntervals();
    const { fake, show, tick } = await startTray();
    const views = ['RestartInitiated', 'InstallUpdates', 'InstallStarted', 'NoUpdates'];
    for (let n = 0; n < 1000; n += 1) {
      fake.answers.check_is_dark_themed = { value: n % 3 === 0 };
      await show(views[n % views.length]);
      await tick(200 * (n % 5));
    }
    // At most the twelve frames of each theme stay open; every other image was released.
    expect(fake.images.size).toBeLessThanOrEqual(24);
    const madeFrames = fake.calls.filter((c) => c.cmd === 'plugin:image|from_bytes' && imagePath(c.args.bytes)?.includes('/loading/'));
    expect(madeFrames.length).toBeLessThanOrEqual(24);
  });
});

describe('tray icon creation', () => {
  it('an icon left by an earlier page is made anew, so presses reach this page', async () => {
    const { fake } = await startTray({ answers: {} });
    fake.calls.length = 0;
    const { trayIconController } = await import('@/tray/trayIconController');
    await trayIconController();
    expect(fake.commands().slice(0, 3)).toEqual(['plugin:tray|get_by_id', 'plugin:tray|remove_by_id', 'plugin:tray|new']);
    expect(fake.trays.get('tray')?.handler).toEqual(expect.any(Number));
  });

  it('fails with the creation error when the icon cannot be made', async () => {
    const { started, fake } = await startTray({ answers: { 'plugin:tray|new': { error: 'no tray on this desktop' } } });
    await expect(started).rejects.toThrow('Failed to create tray icon: no tray on this desktop');
    expect(fake.commands()).not.toContain('check_is_dark_themed');
  });
});
