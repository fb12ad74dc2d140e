import { flushPromises, mount } from '@vue/test-utils';
import { vi } from 'vitest';
import { installFakeIpc, type FakeIpcConfig } from '../../e2e/support/fakeIpc.mjs';
import type { Notification } from '@/state/types';

/**
 * Stands in for the page's own files: each answer's bytes are the path's text, so the
 * image that the tray icon shows can be named (`imagePath`).
 */
export function stubPageFiles() {
  vi.stubGlobal('fetch', async (path: string) => new Response(new TextEncoder().encode(path)));
}

export const imagePath = (bytes: number[] | undefined) => (bytes ? String.fromCharCode(...bytes) : undefined);

/** Fresh page state (the shared composables are per module instance) over a fake host. */
export async function loadModules(config: FakeIpcConfig = {}) {
  vi.resetModules();
  document.body.innerHTML = '';
  installFakeIpc(config);
  stubPageFiles();
  const [{ default: App }, { createCatalogue }, { useComponentState }, { useBrandingState }, { handleNotifications }] =
    await Promise.all([
      import('@/App.vue'),
      import('@/i18n'),
      import('@/state/componentState'),
      import('@/state/brandingState'),
      import('@/state/handleNotifications'),
    ]);
  return { App, createCatalogue, state: useComponentState(), branding: useBrandingState(), handleNotifications };
}

/** Mounts `App` as the page does and lets its start-up run. */
export async function startPage(config: FakeIpcConfig = {}) {
  const modules = await loadModules(config);
  const wrapper = mount(modules.App, {
    attachTo: document.body,
    global: { plugins: [modules.createCatalogue()] },
  });
  await flushPromises();
  return { ...modules, wrapper, fake: window.__CORVANE_FAKE__ };
}

export function notification(fields: Partial<Notification> = {}): Notification {
  return {
    id: 'n-1',
    title: 'RestartRequired',
    status: 'Pending',
    created_at: 1_765_000_000,
    deadline_at: 1_766_000_000,
    last_reminded_at: 1_765_500_000,
    custom_message: null,
    branding_text: null,
    ...fields,
  };
}
