// The host defines `window.__CORVANE_IPC__` before any page script runs (docs/bridge.md).
export interface CorvaneIpc {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  callback(fn: (payload: unknown) => void): number;
  uncallback(id: number): void;
  dispatch(id: number, payload: unknown): void;
}

declare global {
  interface Window {
    __CORVANE_IPC__?: CorvaneIpc;
  }
}

export function transport(): CorvaneIpc {
  const ipc = window.__CORVANE_IPC__;
  if (!ipc) throw 'The native bridge is not available';
  return ipc;
}

// Native code rejects with the error's text; anything else that rejects (a transport
// fault) is brought to the same form so callers only ever see strings.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
