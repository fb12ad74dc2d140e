import { flushPromises } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { createI18n } from 'vue-i18n';
import enUS from '@/i18n/en-US';
import { asLiteralMessages } from '@/i18n';
import { notification, startPage } from './support/page';

type Page = Awaited<ReturnType<typeof startPage>>;

async function show(page: Page, view: string, props: Record<string, unknown> = {}) {
  page.state.handleChangeComponent(view, props);
  await flushPromises();
}

const descriptionTexts = (page: Page) => page.wrapper.findAll('.description p').map((p) => p.text());

function leaves(value: unknown): string[] {
  if (typeof value === 'string') return [value];
  return Object.values(value as object).flatMap(leaves);
}

describe('catalogue', () => {
  it('every text appears verbatim as the whole text of some element', async () => {
    const page = await startPage();
    const seen = new Set<string>();
    const views = ['NoUpdates', 'RestartRequired', 'RestartInitiated', 'InstallUpdates', 'InstallStarted', 'SomethingFailed'];
    for (const view of views) {
      await show(page, view, { restartDeadline: 'd', installDeadline: 'd', notificationId: 'n' });
      for (const element of document.querySelectorAll('*')) seen.add(element.textContent!.trim());
    }
    const missing = leaves(enUS).filter((text) => !seen.has(text));
    expect(missing).toEqual([]);
    expect(seen).toContain('We\u2019re sorry, something went wrong on our end. Your IT administrator is working on it.');
  });

  it('texts holding message syntax render literally', () => {
    const text = "Ask it@example.org | {name} or 'quote' \\ back";
    const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': asLiteralMessages({ a: text, list: [text] }) } });
    expect(i18n.global.t('a')).toBe(text);
    expect(i18n.global.rt((i18n.global.tm('list') as unknown[])[0] as string)).toBe(text);
  });

  it('an unknown view name shows the title of NoUpdates', async () => {
    const page = await startPage();
    await show(page, 'Unheard');
    expect(page.wrapper.get('header h1').text()).toBe('Up to Date');
  });
});

describe('names that are not views', () => {
  // Names that every plain object answers to must not reach a view or a title.
  it.each(['constructor', '__proto__', 'toString', 'hasOwnProperty', 'valueOf'])('title %s shows NoUpdates', async (title) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const page = await startPage({ answers: { get_latest_notifications: { value: [notification({ title })] } } });
    expect(page.state.currentComponent.value).toBe(title);
    expect(page.wrapper.get('header h1').text()).toBe('Up to Date');
    expect(descriptionTexts(page)).toEqual([
      'Your computer is currently up to date.',
      'Any updates you see here are managed by your IT Administrator.',
    ]);
    expect(page.wrapper.text()).not.toContain('native code');
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('properties a view does not declare', () => {
  const views = ['NoUpdates', 'RestartRequired', 'RestartInitiated', 'InstallUpdates', 'InstallStarted', 'SomethingFailed'];
  const everyProperty = {
    customMessage: 'm',
    restartDeadline: 'd',
    installDeadline: 'd',
    notificationId: 'n',
    isForDemo: false,
    stray: 'x',
  };

  it.each(views)('%s puts none on its root element', async (view) => {
    const page = await startPage();
    await show(page, view, everyProperty);
    const root = page.wrapper.get('main').element.firstElementChild!;
    expect(root.getAttributeNames().filter((name) => !name.startsWith('data-v-'))).toEqual(['class']);
  });
});

describe('custom message', () => {
  const restartDefault = ['A software update requires a system restart.'];
  const initiatedDefault = ['The system needs to restart to complete the update.'];
  const installDefault = [
    'An update is available and will install while you work.',
    'Some applications might close.',
    'No restart is required at this time.',
  ];
  const startedDefault = ['You can safely close this window while updates are installing.', 'No restart is required at this time.'];
  const cases = [
    { view: 'RestartRequired', message: undefined, description: restartDefault, instructions: true },
    { view: 'RestartRequired', message: '', description: [''], instructions: true },
    { view: 'RestartRequired', message: 'Restart tonight', description: ['Restart tonight'], instructions: false },
    { view: 'RestartInitiated', message: undefined, description: initiatedDefault, instructions: true },
    { view: 'RestartInitiated', message: '', description: [''], instructions: true },
    { view: 'RestartInitiated', message: 'Restarting', description: ['Restarting'], instructions: false },
    { view: 'InstallUpdates', message: undefined, description: installDefault, instructions: false },
    { view: 'InstallUpdates', message: '', description: installDefault, instructions: false },
    { view: 'InstallUpdates', message: 'Patch day', description: ['Patch day'], instructions: false },
    { view: 'InstallStarted', message: undefined, description: startedDefault, instructions: false },
    { view: 'InstallStarted', message: '', description: startedDefault, instructions: false },
    { view: 'InstallStarted', message: 'Installing', description: ['Installing'], instructions: false },
  ];

  it.each(cases)('$view with $message', async ({ view, message, description, instructions }) => {
    const page = await startPage();
    await show(page, view, { customMessage: message, restartDeadline: 'd', installDeadline: 'd', notificationId: 'n' });
    expect(descriptionTexts(page)).toEqual(description);
    expect(page.wrapper.find('.restart-instructions-container').exists()).toBe(instructions);
  });

  it('markup in a message is shown as text', async () => {
    const page = await startPage();
    await show(page, 'RestartRequired', { customMessage: '<b>bold</b>', restartDeadline: '<i>d</i>', notificationId: 'n' });
    expect(page.wrapper.find('b').exists()).toBe(false);
    expect(descriptionTexts(page)).toEqual(['<b>bold</b>']);
    expect(page.wrapper.get('.deadline').text()).toBe('<i>d</i>');
  });
});

describe('deadline line', () => {
  it.each([
    { view: 'RestartRequired', props: { restartDeadline: 'Dec 17, 2025, 02:33 PM' }, label: 'Your computer must restart by' },
    { view: 'InstallUpdates', props: { installDeadline: 'Dec 17, 2025, 02:33 PM' }, label: 'Your computer must update by' },
  ])('$view shows it in a danger box, and none without a deadline', async ({ view, props, label }) => {
    const page = await startPage();
    await show(page, view, { ...props, notificationId: 'n' });
    expect(page.wrapper.get('.alert-danger .alert-wrapper').text()).toBe(`${label}Dec 17, 2025, 02:33 PM`);
    await show(page, view, { notificationId: 'n' });
    expect(page.wrapper.find('.alert-danger').exists()).toBe(false);
    expect(page.wrapper.text()).not.toContain('1969');
  });
});

describe('footer', () => {
  it.each([
    { branding: undefined, footer: 'Managed by your IT Administrators' },
    { branding: '', footer: 'Managed by your IT Administrators' },
    { branding: '   ', footer: '' },
    { branding: '\n Acme IT \t', footer: 'Acme IT' },
  ])('branding $branding', async ({ branding, footer }) => {
    const page = await startPage();
    page.branding.brandingText.value = branding;
    await flushPromises();
    expect(page.wrapper.get('[data-test-id="footer"] .two-lines-limit').text()).toBe(footer);
  });
});

describe('acknowledgement', () => {
  const pending = (title: string, id = 'n-1') => [notification({ title, id })];

  it.each([
    { title: 'RestartRequired', progress: 'RestartInitiated' },
    { title: 'InstallUpdates', progress: 'InstallStarted' },
  ])('$title: success moves to $progress with default texts', async ({ title, progress }) => {
    const page = await startPage({ answers: { get_latest_notifications: { value: [notification({ title, custom_message: 'm' })] } } });
    await page.wrapper.get('button.button').trigger('click');
    await flushPromises();
    expect(page.fake.calls.find((c) => c.cmd === 'dismiss_notification')?.args).toEqual({ notificationId: 'n-1' });
    expect(page.state.currentComponent.value).toBe(progress);
    expect(page.state.componentProps.value).toEqual({});
    expect(page.state.previousComponent.value).toBe(title);
  });

  it('failure shows SomethingFailed and writes the error, not to the user', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = await startPage({
      answers: { get_latest_notifications: { value: pending('RestartRequired') }, dismiss_notification: { error: 'agent unreachable' } },
    });
    await page.wrapper.get('button.button').trigger('click');
    await flushPromises();
    expect(error).toHaveBeenCalledWith('Error dismissing notification', 'agent unreachable');
    expect(page.state.currentComponent.value).toBe('SomethingFailed');
    expect(page.wrapper.text()).not.toContain('agent unreachable');
  });

  it('two quick presses: the first answer decides, the second changes nothing but is logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = await startPage({ hold: ['dismiss_notification'], answers: { get_latest_notifications: { value: pending('RestartRequired') } } });
    const button = page.wrapper.get('button.button');
    await button.trigger('click');
    await button.trigger('click');
    expect(page.fake.commands().filter((cmd) => cmd === 'dismiss_notification')).toHaveLength(2);
    page.fake.settle('dismiss_notification', { value: 'n-1' });
    await flushPromises();
    page.fake.settle('dismiss_notification', { error: 'late failure' });
    await flushPromises();
    expect(page.state.currentComponent.value).toBe('RestartInitiated');
    expect(error).toHaveBeenCalledWith('Error dismissing notification', 'late failure');
  });

  it('an answer after a new list moved the page on changes nothing', async () => {
    const page = await startPage({ hold: ['dismiss_notification'], answers: { get_latest_notifications: { value: pending('RestartRequired') } } });
    await page.wrapper.get('button.button').trigger('click');
    page.fake.emit('notification', pending('RestartRequired', 'n-2'));
    page.fake.settle('dismiss_notification', { value: 'n-1' });
    await flushPromises();
    expect(page.state.currentComponent.value).toBe('RestartRequired');
    expect(page.state.componentProps.value.notificationId).toBe('n-2');
  });

  it('an answer after the same notification came again still applies', async () => {
    const page = await startPage({ hold: ['dismiss_notification'], answers: { get_latest_notifications: { value: pending('InstallUpdates') } } });
    await page.wrapper.get('button.button').trigger('click');
    page.fake.emit('notification', pending('InstallUpdates'));
    await flushPromises();
    page.fake.settle('dismiss_notification', { value: 'n-1' });
    await flushPromises();
    expect(page.state.currentComponent.value).toBe('InstallStarted');
  });
});
