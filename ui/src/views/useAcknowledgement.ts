import { onUnmounted } from 'vue';
import { invoke } from '@/bridge';
import { useComponentState } from '@/state/componentState';
import { ComponentName, type ComponentProps } from '@/state/types';

interface AcknowledgeProps {
  notificationId?: string;
  isForDemo: boolean;
}

type ChangeComponent = (event: 'changeComponent', name: string, props: ComponentProps) => void;

/**
 * The press on a view's button: acknowledge the notification, then move to the progress
 * view (or SomethingFailed). An answer only counts while this view still shows the same
 * notification; once the page has moved on, late answers change nothing.
 */
export function useAcknowledgement(props: AcknowledgeProps, emit: ChangeComponent, progressView: string) {
  const { componentProps } = useComponentState();
  let shown = true;
  onUnmounted(() => {
    shown = false;
  });

  return async function acknowledge() {
    if (props.isForDemo) {
      emit('changeComponent', progressView, {});
      return;
    }
    const notificationId = props.notificationId;
    const stillShown = () => shown && componentProps.value.notificationId === notificationId;
    try {
      await invoke('dismiss_notification', { notificationId });
      if (stillShown()) emit('changeComponent', progressView, {});
    } catch (error) {
      console.error('Error dismissing notification', error);
      if (stillShown()) emit('changeComponent', ComponentName.SomethingFailed, {});
    }
  };
}
