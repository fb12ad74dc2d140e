import { formatDeadline } from '@/formatDeadline';
import { useComponentState } from '@/state/componentState';
import { ComponentName } from '@/state/types';

const DEMO_DEADLINE_SECONDS = 3600;

/** Lets a presenter show the views with the keys 0, 1 and 2. */
export function enableDemoKeys() {
  const { handleChangeComponent } = useComponentState();
  document.addEventListener('keydown', (event) => {
    const deadline = formatDeadline(Date.now() / 1000 + DEMO_DEADLINE_SECONDS);
    switch (event.code) {
      case 'Digit0':
      case 'Numpad0':
        handleChangeComponent(ComponentName.NoUpdates, {});
        break;
      case 'Digit1':
      case 'Numpad1':
        handleChangeComponent(ComponentName.RestartRequired, { restartDeadline: deadline, isForDemo: true });
        break;
      case 'Digit2':
      case 'Numpad2':
        handleChangeComponent(ComponentName.InstallUpdates, { installDeadline: deadline, isForDemo: true });
        break;
    }
  });
}
