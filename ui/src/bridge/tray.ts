import { invoke, registerCallback } from './invoke';
import { errorText } from './transport';
import type { Image } from './image';

export interface TrayIconEvent {
  type: 'Click' | 'DoubleClick' | 'Enter' | 'Move' | 'Leave';
  id: string;
  button?: 'Left' | 'Right' | 'Middle';
  buttonState?: 'Down' | 'Up';
  position?: { x: number; y: number };
  rect?: { position: { x: number; y: number }; size: { width: number; height: number } };
}

export interface TrayIconOptions {
  id: string;
  tooltip?: string;
  action?: (event: TrayIconEvent) => void;
}

export class TrayIcon {
  constructor(
    readonly rid: number,
    readonly id: string,
  ) {}

  static async getById(id: string): Promise<TrayIcon | null> {
    const rid = await invoke<number | null>('plugin:tray|get_by_id', { id });
    return rid === null ? null : new TrayIcon(rid, id);
  }

  static async new(options: TrayIconOptions): Promise<TrayIcon> {
    let handler: number | null = null;
    let forget = () => {};
    if (options.action) {
      try {
        ({ id: handler, forget } = registerCallback(options.action));
      } catch (error) {
        throw errorText(error);
      }
    }
    try {
      const [rid, id] = await invoke<[number, string]>('plugin:tray|new', {
        options: { id: options.id, tooltip: options.tooltip ?? null, icon: null, handler },
      });
      return new TrayIcon(rid, id);
    } catch (error) {
      forget();
      throw error;
    }
  }

  static removeById(id: string): Promise<void> {
    return invoke('plugin:tray|remove_by_id', { id });
  }

  setIcon(icon: Image | null): Promise<void> {
    return invoke('plugin:tray|set_icon', { rid: this.rid, icon: icon ? icon.rid : null });
  }

  setTooltip(tooltip: string): Promise<void> {
    return invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip });
  }
}
