import type { Notification } from '../../src/state/types';

export const scenarios: Array<{ view: string; title: string; list: Notification[] }>;
