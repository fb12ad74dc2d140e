import { I18N_LOCALE } from './env';

const deadlineOptions: Intl.DateTimeFormatOptions = {
  month: 'short',
  day: '2-digit',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  hour12: true,
};

/**
 * The deadline text for seconds since the Unix epoch, in the local time zone. The page
 * lives as long as the process, so the zone is taken anew for each text: a formatter
 * made once would keep the zone that the page started in.
 */
export function formatDeadline(seconds: number): string {
  return new Intl.DateTimeFormat(I18N_LOCALE, deadlineOptions).format(new Date(seconds * 1000));
}
