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
 * Resizes the window whenever the container's height changes by itself, as when a
 * branding text wraps to another line: a height that a resize has already sent is
 * not sent again, and nothing is sent before the page's first resize. Returns the
 * function that stops it.
 */
export function followContainerHeight(): () => void {
  const container = document.getElementById('tray-container');
  if (!container) return () => {};
  const observer = new ResizeObserver(() => {
    if (sentHeight !== undefined && container.clientHeight !== sentHeight) void resizeWindow();
  });
  observer.observe(container);
  return () => observer.disconnect();
}
