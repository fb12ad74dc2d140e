import { describe, expect, it } from 'vitest';
import { formatDeadline } from '@/formatDeadline';
import { resolveEnvConfig } from '@/env';

// The test script runs under TZ=America/New_York.
describe('formatDeadline', () => {
  it('runs in the time zone the test script sets', () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe('America/New_York');
  });

  it.each([
    { seconds: 1_766_000_000, text: 'Dec 17, 2025, 02:33 PM' },
    { seconds: 1_767_589_620, text: 'Jan 05, 2026, 12:07 AM' },
    { seconds: 1_762_106_340, text: 'Nov 02, 2025, 12:59 PM' },
    { seconds: 1_751_634_300, text: 'Jul 04, 2025, 09:05 AM' },
    { seconds: 1_741_505_400, text: 'Mar 09, 2025, 03:30 AM' },
    { seconds: 1_741_505_400.9, text: 'Mar 09, 2025, 03:30 AM' },
  ])('$seconds -> $text', ({ seconds, text }) => {
    expect(formatDeadline(seconds)).toBe(text);
  });

  it('follows a change of the local time zone while the page runs', () => {
    const zone = process.env.TZ;
    try {
      process.env.TZ = 'Europe/Berlin';
      expect(formatDeadline(1_766_000_000)).toBe('Dec 17, 2025, 08:33 PM');
    } finally {
      process.env.TZ = zone;
    }
    expect(formatDeadline(1_766_000_000)).toBe('Dec 17, 2025, 02:33 PM');
  });
});

describe('resolveEnvConfig', () => {
  it.each([
    { source: {}, locale: 'en-US' },
    { source: { VITE_I18N_LOCALE: '' }, locale: 'en-US' },
    { source: { VITE_I18N_LOCALE: 'de-DE' }, locale: 'de-DE' },
    { source: { VITE_I18N_LOCALE: 'true' }, locale: true },
    { source: { VITE_I18N_LOCALE: 'false' }, locale: false },
  ])('$source', ({ source, locale }) => {
    expect(resolveEnvConfig(source)).toEqual({ I18N_LOCALE: locale, I18N_FALLBACK_LOCALE: 'en-US' });
  });
});
