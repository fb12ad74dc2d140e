import { invoke } from '@/bridge';
import { WINDOW_WIDTH } from '@/env';

// The height last sent; none before the page's first resize.
let sentHeight: number | undefined;

export async function resizeWindow(): Promise<void> {
  const container = document.getElementById('tray-container');
  if (!container) {
    console.error('Container element not found');
    return;
  }
  const height = container.clientHeight;
  sentHeight = height;
  try {
    await invoke('resize_window', { width: WINDOW_WIDTH, height });
    console.log(`Window was successfully resized. Width: ${WINDOW_WIDTH}, height: ${height}`);
  } catch (error) {
    console.error('Error invoking resize_window:', error);
  }
}

/**
 * Resizes the window when the container's height is no longer the one last sent, as
 * after a branding text wrapped to another line; nothing before the page's first resize.
 */
export async function followContainerHeight(): Promise<void> {
  const container = document.getElementById('tray-container');
  if (sentHeight !== undefined && container && container.clientHeight !== sentHeight) await resizeWindow();
}
