import { getCurrentWindow, TrayIcon, type TrayIconEvent } from '@/bridge';
import { resizeWindow } from '@/resizeWindow';

// Creates (or takes over) the tray icon and toggles the window on a left press.
// The icon's images by view and theme are added on top of this.

async function toggleWindow(event: TrayIconEvent) {
  if (event.type !== 'Click' || event.button !== 'Left' || event.buttonState !== 'Down') return;
  const window = getCurrentWindow();
  try {
    if (await window.isVisible()) {
      if (await window.isMinimized()) {
        await window.unminimize();
      } else {
        await resizeWindow();
        await window.hide();
      }
    } else {
      await resizeWindow();
      await window.show();
      await window.setFocus();
    }
    console.log('Tray icon changed successfully');
  } catch (error) {
    console.error('Error changing tray icon:', error);
  }
}

export async function trayIconController(): Promise<TrayIcon> {
  const existing = await TrayIcon.getById('tray');
  if (existing) return existing;
  try {
    return await TrayIcon.new({ id: 'tray', tooltip: 'Velmora', action: (event) => void toggleWindow(event) });
  } catch (error) {
    throw new Error(`Failed to create tray icon: ${error}`);
  }
}
