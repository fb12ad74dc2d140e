import { flushPromises } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { notification, startPage } from './support/page';

const resizes = (commands: string[]) => commands.filter((cmd) => cmd === 'resize_window');
// The tray icon is made and drawn beside the rest of start-up; its calls interleave freely.
const trayCommand = /^(plugin:(tray|image|resources)\||check_is_dark_themed$)/;
const withoutTray = (commands: string[]) => commands.filter((cmd) => !trayCommand.test(cmd));
const trayCalls = (commands: string[]) => commands.filter((cmd) => cmd.startsWith('plugin:tray|'));

describe('start-up outside demo mode', () => {
  it('creates the tray, then listens to both events before fetching, and sends no resize', async () => {
    const { fake, state } = await startPage();
    expect(trayCalls(fake.commands())).toEqual(['plugin:tray|get_by_id', 'plugin:tray|new', 'plugin:tray|set_icon']);
    expect(withoutTray(fake.commands())).toEqual([
      'get_demo_mode',
      'plugin:event|listen',
      'plugin:event|listen',
      'get_latest_notifications',
    ]);
    expect(fake.calls.filter((c) => c.cmd === 'plugin:event|listen').map((c) => c.args.event)).toEqual([
      'notification',
      'set-branding-message',
    ]);
    expect(fake.calls.find((c) => c.cmd === 'plugin:tray|new')?.args.options).toMatchObject({ id: 'tray', tooltip: 'Velmora', icon: null });
    expect(state.currentComponent.value).toBe('NoUpdates');
  });

  it('applies the fetched list: display_reminder first, then one resize per change', async () => {
    const { fake, state } = await startPage({
      answers: { get_latest_notifications: { value: [notification({ status: 'Failed' }), notification()] } },
    });
    const commands = withoutTray(fake.commands());
    const after = commands.slice(commands.indexOf('get_latest_notifications') + 1);
    // The view and its properties both changed: two resizes with the same height.
    expect(after).toEqual(['display_reminder', 'resize_window', 'resize_window']);
    expect(fake.calls.filter((c) => c.cmd === 'resize_window').map((c) => c.args.width)).toEqual([340, 340]);
    expect(state.currentComponent.value).toBe('RestartRequired');
  });

  it('shows the window again for an identical list, resizing once for the new properties', async () => {
    const list = [notification()];
    const { fake } = await startPage({ answers: { get_latest_notifications: { value: list } } });
    fake.calls.length = 0;
    fake.emit('notification', list);
    await flushPromises();
    expect(fake.commands()).toEqual(['display_reminder', 'resize_window']);
  });

  it('drops a fetched list that comes back after an event delivered a newer one', async () => {
    const { fake, state } = await startPage({ hold: ['get_latest_notifications'] });
    fake.emit('notification', [notification({ status: 'Awaiting' })]);
    fake.settle('get_latest_notifications', { value: [notification({ title: 'InstallUpdates' })] });
    await flushPromises();
    expect(state.currentComponent.value).toBe('RestartInitiated');
    expect(fake.commands().filter((cmd) => cmd === 'display_reminder')).toHaveLength(1);
  });

  it('shows the branding text of the event in the footer', async () => {
    const { fake, wrapper } = await startPage();
    fake.emit('set-branding-message', '  Managed by Example Corp  ');
    await flushPromises();
    expect(wrapper.get('[data-test-id="footer"] .two-lines-limit').text()).toBe('Managed by Example Corp');
    expect(resizes(fake.commands())).toHaveLength(0);
  });
});

describe("the window follows the page's height", () => {
  const heightsSent = (fake: { calls: { cmd: string; args: Record<string, unknown> }[] }) =>
    fake.calls.filter((c) => c.cmd === 'resize_window').map((c) => c.args.height);
  /** Gives the container the height that a layout would (happy-dom lays nothing out). */
  const layOut = (height: number) =>
    Object.defineProperty(document.getElementById('tray-container')!, 'clientHeight', {
      configurable: true,
      get: () => height,
    });

  it('a branding text that wraps to a second line and back resizes the window each time', async () => {
    const { fake } = await startPage({ answers: { get_latest_notifications: { value: [notification()] } } });
    expect(heightsSent(fake)).toEqual([0, 0]);

    layOut(438);
    fake.emit('set-branding-message', 'Managed by Acme Corporate IT Services for the offices of the Northern Region');
    await flushPromises();
    expect(heightsSent(fake)).toEqual([0, 0, 438]);

    // Another text of as many lines: nothing more.
    fake.emit('set-branding-message', 'Managed by Acme Corporate IT Services for the offices of the Southern Region');
    await flushPromises();
    expect(heightsSent(fake)).toEqual([0, 0, 438]);

    layOut(422);
    fake.emit('set-branding-message', 'Managed by Acme Corporate IT Services');
    await flushPromises();
    expect(heightsSent(fake)).toEqual([0, 0, 438, 422]);
  });

  it('a branding text before the page has asked for a size sends nothing', async () => {
    const { fake } = await startPage();
    layOut(438);
    fake.emit('set-branding-message', 'Managed by Acme Corporate IT Services for the offices of the Northern Region');
    await flushPromises();
    expect(heightsSent(fake)).toEqual([]);
  });
});

describe('failures reach the console only', () => {
  it.each([
    { cmd: 'display_reminder', text: 'Error displaying reminder' },
    { cmd: 'resize_window', text: 'Error invoking resize_window:' },
  ])('$cmd fails: "$text" and the list is still applied', async ({ cmd, text }) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { state } = await startPage({
      answers: { get_latest_notifications: { value: [notification()] }, [cmd]: { error: 'boom' } },
    });
    expect(error).toHaveBeenCalledWith(text, 'boom');
    expect(state.currentComponent.value).toBe('RestartRequired');
  });

  it('a refused listener registration is reported and the fetch still happens', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fake, state } = await startPage({
      answers: {
        'plugin:event|listen': { error: 'Command plugin:event|listen not allowed by ACL' },
        get_latest_notifications: { value: [notification()] },
      },
    });
    expect(error).toHaveBeenCalledWith('Error listening for notifications', 'Command plugin:event|listen not allowed by ACL');
    expect(error).toHaveBeenCalledWith(
      'Error listening for set branding message commands',
      'Command plugin:event|listen not allowed by ACL',
    );
    expect(fake.commands()).toContain('get_latest_notifications');
    expect(state.currentComponent.value).toBe('RestartRequired');
  });

  it('resize logs its success with the numbers sent', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    await startPage({ answers: { get_latest_notifications: { value: [notification()] } } });
    // happy-dom lays nothing out, so the container measures 0.
    expect(log).toHaveBeenCalledWith('Window was successfully resized. Width: 340, height: 0');
  });

  it('resizeWindow without the container only says so', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fake, wrapper } = await startPage();
    wrapper.unmount();
    const { resizeWindow } = await import('@/resizeWindow');
    fake.calls.length = 0;
    await resizeWindow();
    expect(error).toHaveBeenCalledWith('Container element not found');
    expect(fake.calls).toEqual([]);
  });
});

describe('demo mode', () => {
  const press = (code: string) => document.dispatchEvent(new KeyboardEvent('keydown', { code }));

  it('neither fetches nor listens, and events change nothing', async () => {
    const { fake, state } = await startPage({ answers: { get_demo_mode: { value: true } } });
    expect(fake.commands()).not.toContain('get_latest_notifications');
    expect(fake.commands()).not.toContain('plugin:event|listen');
    fake.emit('notification', [notification()]);
    expect(state.currentComponent.value).toBe('NoUpdates');
  });

  it('keys show the views with a deadline an hour ahead, and the button skips native code', async () => {
    vi.useFakeTimers({ now: (1_766_000_000 - 3600) * 1000, toFake: ['Date'] });
    const { fake, state, wrapper } = await startPage({ answers: { get_demo_mode: { value: true } } });
    press('Numpad1');
    expect(state.currentComponent.value).toBe('RestartRequired');
    expect(state.componentProps.value).toEqual({ restartDeadline: 'Dec 17, 2025, 02:33 PM', isForDemo: true });
    // The deadline is taken at each press, not when the keys were enabled.
    vi.setSystemTime((1_766_000_000 - 3600 + 60) * 1000);
    press('Digit1');
    expect(state.componentProps.value).toEqual({ restartDeadline: 'Dec 17, 2025, 02:34 PM', isForDemo: true });
    press('Digit2');
    await flushPromises();
    expect(state.currentComponent.value).toBe('InstallUpdates');
    await wrapper.get('button.button').trigger('click');
    await flushPromises();
    expect(state.currentComponent.value).toBe('InstallStarted');
    expect(state.componentProps.value).toEqual({});
    press('KeyA');
    expect(state.currentComponent.value).toBe('InstallStarted');
    press('Digit0');
    expect(state.currentComponent.value).toBe('NoUpdates');
    expect(state.previousComponent.value).toBeUndefined();
    expect(fake.commands()).not.toContain('dismiss_notification');
    vi.useRealTimers();
  });

  it('a failing get_demo_mode enables neither keys nor listeners, but the tray is made', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fake, state } = await startPage({ answers: { get_demo_mode: { error: 'bridge down' } } });
    expect(withoutTray(fake.commands())).toEqual(['get_demo_mode']);
    expect(trayCalls(fake.commands())).toContain('plugin:tray|new');
    press('Digit1');
    expect(state.currentComponent.value).toBe('NoUpdates');
  });
});
