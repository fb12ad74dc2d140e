export const ComponentName = {
  NoUpdates: 'NoUpdates',
  RestartRequired: 'RestartRequired',
  RestartInitiated: 'RestartInitiated',
  InstallUpdates: 'InstallUpdates',
  InstallStarted: 'InstallStarted',
  SomethingFailed: 'SomethingFailed',
} as const;
export type ComponentName = (typeof ComponentName)[keyof typeof ComponentName];

export const NotificationStatus = {
  Unspecified: 'Unspecified',
  Pending: 'Pending',
  InProgress: 'InProgress',
  Awaiting: 'Awaiting',
  Failed: 'Failed',
} as const;
export type NotificationStatus = (typeof NotificationStatus)[keyof typeof NotificationStatus];

/** The record native code sends; times are whole seconds since the Unix epoch. */
export interface Notification {
  id: string;
  title: string;
  status: string;
  created_at?: number | null;
  deadline_at?: number | null;
  last_reminded_at?: number | null;
  custom_message?: string | null;
  branding_text?: string | null;
}

export type ComponentProps = Record<string, unknown>;
