import { invoke, listen } from '@/bridge';
import { enableDemoKeys } from '@/demo/enableDemoKeys';
import { trayIconController } from '@/tray/trayIconController';
import { useBrandingState } from '@/state/brandingState';
import { handleNotifications } from '@/state/handleNotifications';
import type { Notification } from '@/state/types';

function startNotifications() {
  // Listeners go out before the fetch, and a fetched list that comes back after an
  // event's list is older than what is shown: it is dropped.
  let eventListArrived = false;
  listen<Notification[]>('notification', ({ payload }) => {
    eventListArrived = true;
    handleNotifications(payload);
  }).catch((error) => console.error('Error listening for notifications', error));

  const { brandingText } = useBrandingState();
  listen<string>('set-branding-message', ({ payload }) => {
    brandingText.value = payload;
  }).catch((error) => console.error('Error listening for set branding message commands', error));

  invoke<Notification[]>('get_latest_notifications').then(
    (list) => {
      if (!eventListArrived) handleNotifications(list);
    },
    (error) => console.error('Error fetching the latest notifications', error),
  );
}

/** What the page does once `App` is mounted. */
export function startPage() {
  invoke<boolean>('get_demo_mode').then(
    (demo) => (demo ? enableDemoKeys() : startNotifications()),
    (error) => console.error('Error getting demo mode', error),
  );
  trayIconController().catch((error) => console.error(error));
}
