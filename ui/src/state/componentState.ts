import { ref, shallowRef } from 'vue';
import { formatDeadline } from '@/formatDeadline';
import { sharedComposable } from './sharedComposable';
import { ComponentName, NotificationStatus, type ComponentProps, type Notification } from './types';

interface Choice {
  view: string;
  props: ComponentProps;
}

const progressViews: readonly string[] = [ComponentName.RestartInitiated, ComponentName.InstallStarted];

// Epoch 0 is how a missing time can arrive, and no deadline lies before it: none of these
// may show as a date in 1969. The agent's seconds pass unchecked, and one beyond what a
// date can hold has no text either.
function deadlineText(seconds: number | null | undefined): string | undefined {
  if (seconds == null || !(seconds > 0) || Number.isNaN(new Date(seconds * 1000).getTime())) return undefined;
  return formatDeadline(seconds);
}

function chooseView(notification: Notification, shown: string): Choice {
  const customMessage = notification.custom_message ?? undefined;
  const { status, title } = notification;
  if (!notification.last_reminded_at) return { view: ComponentName.NoUpdates, props: {} };
  if (status === NotificationStatus.Failed) return { view: ComponentName.SomethingFailed, props: {} };
  if (status === NotificationStatus.Awaiting || status === NotificationStatus.InProgress) {
    if (progressViews.includes(shown)) return { view: shown, props: {} };
    if (title === ComponentName.RestartRequired)
      return { view: ComponentName.RestartInitiated, props: { customMessage } };
    if (title === ComponentName.InstallUpdates)
      return { view: ComponentName.InstallStarted, props: { customMessage } };
    return { view: shown, props: { customMessage } };
  }
  if (title === ComponentName.RestartRequired) {
    return {
      view: title,
      props: { restartDeadline: deadlineText(notification.deadline_at), notificationId: notification.id, customMessage },
    };
  }
  if (title === ComponentName.InstallUpdates) {
    return {
      view: title,
      props: { installDeadline: deadlineText(notification.deadline_at), notificationId: notification.id, customMessage },
    };
  }
  return { view: title, props: {} };
}

export const useComponentState = sharedComposable(() => {
  const currentComponent = ref<string>(ComponentName.NoUpdates);
  const componentProps = shallowRef<ComponentProps>({});
  const previousComponent = ref<string | undefined>(undefined);

  function handleChangeComponent(name: string, props: ComponentProps) {
    currentComponent.value = name;
    componentProps.value = props;
  }

  function assignComponentData(notification: Notification) {
    componentProps.value = {};
    const { view, props } = chooseView(notification, currentComponent.value);
    currentComponent.value = view;
    componentProps.value = props;
    previousComponent.value = view;
  }

  return { currentComponent, componentProps, previousComponent, handleChangeComponent, assignComponentData };
});
