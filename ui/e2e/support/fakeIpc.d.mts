export interface FakeAnswer {
  value?: unknown;
  error?: string;
}

export interface FakeIpcConfig {
  answers?: Record<string, FakeAnswer>;
  hold?: string[];
}

export interface FakeCall {
  cmd: string;
  args: Record<string, any>;
  /** For `plugin:tray|set_icon`: the bytes of the image set, when it was open. */
  image?: number[];
}

export interface FakePendingCall extends FakeCall {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export interface FakeTray {
  rid: number;
  handler: number | null;
  tooltip: string | null;
}

export interface CorvaneFake {
  calls: FakeCall[];
  answers: Record<string, FakeAnswer>;
  hold: Set<string>;
  /** Held calls, oldest first. */
  pending: FakePendingCall[];
  images: Map<number, number[]>;
  trays: Map<string, FakeTray>;
  pressTray(fields?: Record<string, unknown>): void;
  trayImage(): number[] | undefined;
  emit(event: string, payload: unknown): void;
  settle(cmd: string, answer: FakeAnswer): void;
  commands(): string[];
}

declare global {
  interface Window {
    __CORVANE_FAKE__: CorvaneFake;
  }
}

export function installFakeIpc(config?: FakeIpcConfig): void;
