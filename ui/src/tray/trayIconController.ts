import { watch } from 'vue';
import { TrayIcon } from '@/bridge';
import { useComponentState } from '@/state/componentState';
import { toggleWindow } from './toggleWindow';
import { TrayIconView } from './trayIconView';

const TRAY_ID = 'tray';
const TOOLTIP = 'Velmora';

// An icon that is already there was made by an earlier page of this process, and its
// click action went with that page: it is made anew so presses reach this one.
async function createTrayIcon(): Promise<TrayIcon> {
  try {
    if (await TrayIcon.getById(TRAY_ID)) await TrayIcon.removeById(TRAY_ID);
    return await TrayIcon.new({ id: TRAY_ID, tooltip: TOOLTIP, action: (event) => void toggleWindow(event) });
  } catch (error) {
    throw new Error(`Failed to create tray icon: ${error}`);
  }
}

/** Creates the tray icon and keeps its image on the view shown. */
export async function trayIconController(): Promise<void> {
  const view = new TrayIconView(await createTrayIcon());
  const { currentComponent } = useComponentState();
  watch(currentComponent, (name) => void view.change(name), { immediate: true });
}
