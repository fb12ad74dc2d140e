import { errorText, transport } from './transport';

export type InvokeArgs = Record<string, unknown>;

/** Invokes a command; rejects with the error's text as a string. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return transport()
      .invoke(cmd, args)
      .then(
        (answer) => answer as T,
        (error) => Promise.reject(errorText(error)),
      );
  } catch (error) {
    return Promise.reject(errorText(error));
  }
}

/** Registers `fn` for calls from native code; returns its id and a way to forget it. */
export function registerCallback<P>(fn: (payload: P) => void): { id: number; forget: () => void } {
  const ipc = transport();
  const id = ipc.callback(fn as (payload: unknown) => void);
  return { id, forget: () => ipc.uncallback(id) };
}
