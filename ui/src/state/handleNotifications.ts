import { invoke } from '@/bridge';
import { useComponentState } from './componentState';
import { ComponentName, type Notification } from './types';

export function handleNotifications(list: Notification[]) {
  const { currentComponent, previousComponent, assignComponentData } = useComponentState();
  if (list.length === 0) {
    if (previousComponent.value !== ComponentName.RestartInitiated) currentComponent.value = ComponentName.NoUpdates;
    return;
  }
  invoke('display_reminder').catch((error) => console.error('Error displaying reminder', error));
  assignComponentData(list[list.length - 1]);
}
