import { I18N_LOCALE } from './env';

const deadlineFormat = new Intl.DateTimeFormat(I18N_LOCALE, {
  month: 'short',
  day: '2-digit',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  hour12: true,
});

/** The deadline text for seconds since the Unix epoch, in the local time zone. */
export function formatDeadline(seconds: number): string {
  return deadlineFormat.format(new Date(seconds * 1000));
}
