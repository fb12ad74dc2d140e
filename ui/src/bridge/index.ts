// The only module of the page that talks to native code (docs/bridge.md).
export { invoke } from './invoke';
export type { InvokeArgs } from './invoke';
export { listen } from './event';
export type { BridgeEvent, UnlistenFn } from './event';
export { TrayIcon } from './tray';
export type { TrayIconEvent, TrayIconOptions } from './tray';
export { Image } from './image';
export { getCurrentWindow, AppWindow } from './window';
