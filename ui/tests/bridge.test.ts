import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeIpc } from '../e2e/support/fakeIpc.mjs';
import { Image, TrayIcon, getCurrentWindow, invoke, listen } from '@/bridge';

// The wire forms here are the examples of docs/bridge.md.
beforeEach(() => installFakeIpc());

const lastCall = () => window.__CORVANE_FAKE__.calls.at(-1);

describe('bridge', () => {
  it('listen registers a callback, delivers events and unlistens', async () => {
    const payloads: unknown[] = [];
    const unlisten = await listen<string[]>('notification', (event) => payloads.push(event.payload));
    const { event, handler } = lastCall()!.args;
    expect(event).toBe('notification');
    expect(typeof handler).toBe('number');
    window.__CORVANE_FAKE__.emit('notification', ['a']);
    expect(payloads).toEqual([['a']]);
    await unlisten();
    expect(lastCall()).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'notification', eventId: expect.any(Number) } });
  });

  it.each([
    { name: 'a native error text', rejection: 'missing field notificationId', text: 'missing field notificationId' },
    { name: 'a thrown Error', rejection: new Error('channel closed'), text: 'channel closed' },
  ])('invoke rejects with a string for $name', async ({ rejection, text }) => {
    window.__CORVANE_IPC__!.invoke = () => Promise.reject(rejection);
    await expect(invoke('dismiss_notification', { notificationId: 'x' })).rejects.toBe(text);
  });

  it('invoke without the host rejects instead of throwing', async () => {
    delete window.__CORVANE_IPC__;
    await expect(invoke('get_demo_mode')).rejects.toBe('The native bridge is not available');
  });

  it('tray, image and window commands use the documented arguments', async () => {
    expect(await TrayIcon.getById('tray')).toBeNull();
    const tray = await TrayIcon.new({ id: 'tray', tooltip: 'Velmora', action: () => {} });
    expect(lastCall()!.args).toEqual({ options: { id: 'tray', tooltip: 'Velmora', icon: null, handler: expect.any(Number) } });
    const image = await Image.fromBytes(new Uint8Array([137, 80, 78, 71]));
    expect(lastCall()).toEqual({ cmd: 'plugin:image|from_bytes', args: { bytes: [137, 80, 78, 71] } });
    await tray.setIcon(image);
    expect(lastCall()).toMatchObject({ cmd: 'plugin:tray|set_icon', args: { rid: tray.rid, icon: image.rid } });
    await image.close();
    expect(lastCall()).toEqual({ cmd: 'plugin:resources|close', args: { rid: image.rid } });
    await getCurrentWindow().toggleMaximize();
    expect(lastCall()).toEqual({ cmd: 'plugin:window|internal_toggle_maximize', args: { label: 'main' } });
  });
});
