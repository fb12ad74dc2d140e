import type { Browser, Page } from 'playwright-core';
import type { FakeCall, FakeIpcConfig } from './fakeIpc.mjs';

export const distDir: string;

export interface BrowserSession {
  url: string;
  browser: Browser;
  close(): Promise<void>;
}

export function startBrowser(): Promise<BrowserSession>;
export function openPage(
  session: BrowserSession,
  fakeConfig?: FakeIpcConfig,
): Promise<{ page: Page; messages: Array<{ type: string; text: string }> }>;
export function commands(page: Page): Promise<FakeCall[]>;
export function deliver(page: Page, list: unknown[]): Promise<void>;
