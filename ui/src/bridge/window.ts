import { invoke } from './invoke';

// The page only ever runs in corvane-ui's one window.
const MAIN_WINDOW = 'main';

export class AppWindow {
  constructor(readonly label: string) {}

  private call<T>(command: string): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label });
  }

  isVisible = () => this.call<boolean>('is_visible');
  isMinimized = () => this.call<boolean>('is_minimized');
  show = () => this.call<void>('show');
  hide = () => this.call<void>('hide');
  setFocus = () => this.call<void>('set_focus');
  minimize = () => this.call<void>('minimize');
  unminimize = () => this.call<void>('unminimize');
  startDragging = () => this.call<void>('start_dragging');
  toggleMaximize = () => this.call<void>('internal_toggle_maximize');
}

export function getCurrentWindow(): AppWindow {
  return new AppWindow(MAIN_WINDOW);
}
