import { afterAll, beforeAll } from 'vitest';
import { startBrowser } from './browser.mjs';

export type Session = Awaited<ReturnType<typeof startBrowser>>;

/** One browser and server for the tests of a file; call at the file's top level. */
export function useBrowser(): () => Session {
  let session: Session | undefined;
  beforeAll(async () => {
    session = await startBrowser();
  });
  afterAll(async () => {
    await session?.close();
  });
  return () => session!;
}
