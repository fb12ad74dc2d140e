import { getCurrentWindow, type TrayIconEvent } from '@/bridge';
import { resizeWindow } from '@/resizeWindow';

/** The tray icon's click action: a left press shows, hides or restores window `main`. */
export async function toggleWindow(event: TrayIconEvent): Promise<void> {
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
      // The resize also places the window above the tray again.
      await resizeWindow();
      await window.show();
      await window.setFocus();
    }
    console.log('Tray icon changed successfully');
  } catch (error) {
    console.error('Error changing tray icon:', error);
  }
}
