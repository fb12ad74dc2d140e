import { errorText } from './transport';
import { invoke, registerCallback } from './invoke';

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

/**
 * Listens to an event emitted by native code. The registration is sent before this
 * returns, so invocations made afterwards reach native code after it.
 */
export function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  let callback: ReturnType<typeof registerCallback<BridgeEvent<T>>>;
  try {
    callback = registerCallback(handler);
  } catch (error) {
    return Promise.reject(errorText(error));
  }
  return invoke<number>('plugin:event|listen', { event, handler: callback.id }).then(
    (eventId) => async () => {
      callback.forget();
      await invoke('plugin:event|unlisten', { event, eventId });
    },
    (error: string) => {
      callback.forget();
      throw error;
    },
  );
}
