import { invoke } from '@/bridge';
import { WINDOW_WIDTH } from '@/env';

export async function resizeWindow(): Promise<void> {
  const container = document.getElementById('tray-container');
  if (!container) {
    console.error('Container element not found');
    return;
  }
  const height = container.clientHeight;
  try {
    await invoke('resize_window', { width: WINDOW_WIDTH, height });
    console.log(`Window was successfully resized. Width: ${WINDOW_WIDTH}, height: ${height}`);
  } catch (error) {
    console.error('Error invoking resize_window:', error);
  }
}
