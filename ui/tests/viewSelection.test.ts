import { beforeEach, describe, expect, it } from 'vitest';
import { loadModules, notification } from './support/page';
import type { Notification } from '@/state/types';

// Dec 17 2025 14:33:20 UTC, shown in New York (the test script's TZ).
const DEADLINE = 1_766_000_000;
const DEADLINE_TEXT = 'Dec 17, 2025, 02:33 PM';

let page: Awaited<ReturnType<typeof loadModules>>;
beforeEach(async () => {
  page = await loadModules();
});

function show(view: string) {
  page.state.handleChangeComponent(view, { marker: true });
}

describe('assignComponentData', () => {
  const cases: Array<{
    name: string;
    shown: string;
    fields: Partial<Notification>;
    view: string;
    props: Record<string, unknown>;
  }> = [
    { name: 'never reminded beats a failure', shown: 'RestartRequired', fields: { last_reminded_at: null, status: 'Failed' }, view: 'NoUpdates', props: {} },
    { name: 'reminder time 0 counts as unset', shown: 'InstallUpdates', fields: { last_reminded_at: 0 }, view: 'NoUpdates', props: {} },
    { name: 'failed', shown: 'RestartRequired', fields: { status: 'Failed', custom_message: 'x' }, view: 'SomethingFailed', props: {} },
    { name: 'in progress keeps a progress view and clears its props', shown: 'RestartInitiated', fields: { status: 'InProgress', custom_message: 'x' }, view: 'RestartInitiated', props: {} },
    { name: 'awaiting keeps the other progress view too', shown: 'InstallStarted', fields: { status: 'Awaiting', title: 'RestartRequired' }, view: 'InstallStarted', props: {} },
    { name: 'awaiting restart', shown: 'NoUpdates', fields: { status: 'Awaiting', custom_message: 'Soon' }, view: 'RestartInitiated', props: { customMessage: 'Soon' } },
    { name: 'install in progress', shown: 'InstallUpdates', fields: { status: 'InProgress', title: 'InstallUpdates', custom_message: '' }, view: 'InstallStarted', props: { customMessage: '' } },
    { name: 'in progress with another title keeps the view', shown: 'SomethingFailed', fields: { status: 'InProgress', title: 'NoUpdates', custom_message: 'm' }, view: 'SomethingFailed', props: { customMessage: 'm' } },
    {
      name: 'pending restart',
      shown: 'NoUpdates',
      fields: { status: 'Pending', deadline_at: DEADLINE, id: 'r-7', custom_message: 'Please restart' },
      view: 'RestartRequired',
      props: { restartDeadline: DEADLINE_TEXT, notificationId: 'r-7', customMessage: 'Please restart' },
    },
    {
      name: 'unspecified install',
      shown: 'RestartInitiated',
      fields: { status: 'Unspecified', title: 'InstallUpdates', deadline_at: DEADLINE, id: 'i-2' },
      view: 'InstallUpdates',
      props: { installDeadline: DEADLINE_TEXT, notificationId: 'i-2', customMessage: undefined },
    },
    {
      name: 'a deadline beyond what a date holds gives no deadline text',
      shown: 'NoUpdates',
      fields: { title: 'InstallUpdates', deadline_at: 9_007_199_254_740_991 },
      view: 'InstallUpdates',
      props: { installDeadline: undefined, notificationId: 'n-1', customMessage: undefined },
    },
    { name: 'no deadline gives no deadline text', shown: 'NoUpdates', fields: { deadline_at: null }, view: 'RestartRequired', props: { restartDeadline: undefined, notificationId: 'n-1', customMessage: undefined } },
    { name: 'another title names the view', shown: 'RestartRequired', fields: { title: 'SomethingFailed', custom_message: 'm' }, view: 'SomethingFailed', props: {} },
  ];

  it.each(cases)('$name', ({ shown, fields, view, props }) => {
    show(shown);
    page.state.assignComponentData(notification(fields));
    expect(page.state.currentComponent.value).toBe(view);
    expect(page.state.componentProps.value).toStrictEqual(props);
    expect(page.state.previousComponent.value).toBe(view);
  });
});

describe('deadline text', () => {
  // Zero and any time before the epoch mean "no deadline": never a date in 1969.
  it.each([
    { deadline: null, text: undefined },
    { deadline: 0, text: undefined },
    { deadline: -1, text: undefined },
    { deadline: -86_400 * 365, text: undefined },
    { deadline: -9_007_199_254_740_991, text: undefined },
    { deadline: DEADLINE, text: DEADLINE_TEXT },
  ])('deadline_at $deadline', ({ deadline, text }) => {
    page.state.assignComponentData(notification({ deadline_at: deadline }));
    expect(page.state.componentProps.value.restartDeadline).toBe(text);
    page.state.assignComponentData(notification({ title: 'InstallUpdates', deadline_at: deadline }));
    expect(page.state.componentProps.value.installDeadline).toBe(text);
  });
});

describe('handleNotifications with an empty list', () => {
  const cases = [
    { name: 'an awaited restart stays', before: { status: 'Awaiting' }, view: 'RestartInitiated' },
    { name: 'a started installation does not', before: { status: 'InProgress', title: 'InstallUpdates' }, view: 'NoUpdates' },
  ];

  it.each(cases)('$name', ({ before, view }) => {
    page.handleNotifications([notification(before)]);
    page.handleNotifications([]);
    expect(page.state.currentComponent.value).toBe(view);
  });

  it('a restart reached by the button is left for NoUpdates', () => {
    page.handleNotifications([notification()]);
    page.state.handleChangeComponent('RestartInitiated', {});
    expect(page.state.previousComponent.value).toBe('RestartRequired');
    page.handleNotifications([]);
    expect(page.state.currentComponent.value).toBe('NoUpdates');
  });

  it('only the last notification of a list decides', () => {
    page.handleNotifications([
      notification({ status: 'Failed' }),
      notification({ title: 'InstallUpdates' }),
      notification({ id: 'last', status: 'Awaiting' }),
    ]);
    expect(page.state.currentComponent.value).toBe('RestartInitiated');
  });
});
