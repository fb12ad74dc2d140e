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
}

export interface CorvaneFake {
  calls: FakeCall[];
  answers: Record<string, FakeAnswer>;
  hold: Set<string>;
  pending: FakeCall[];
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
