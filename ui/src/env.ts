// Settings fixed when the page is built.
type EnvValue = string | boolean;

interface EnvEntry {
  variable: string;
  fallback: EnvValue;
}

const entries = {
  I18N_LOCALE: { variable: 'VITE_I18N_LOCALE', fallback: 'en-US' },
  I18N_FALLBACK_LOCALE: { variable: 'VITE_I18N_FALLBACK_LOCALE', fallback: 'en-US' },
} satisfies Record<string, EnvEntry>;

export function resolveEnvConfig(
  source: Record<string, string | undefined>,
): Record<keyof typeof entries, EnvValue> {
  const resolve = ({ variable, fallback }: EnvEntry): EnvValue => {
    const value = source[variable];
    if (value === undefined || value === '') return fallback;
    if (value === 'true') return true;
    if (value === 'false') return false;
    return value;
  };
  return {
    I18N_LOCALE: resolve(entries.I18N_LOCALE),
    I18N_FALLBACK_LOCALE: resolve(entries.I18N_FALLBACK_LOCALE),
  };
}

const config = resolveEnvConfig(import.meta.env as Record<string, string | undefined>);

export const I18N_LOCALE = String(config.I18N_LOCALE);
export const I18N_FALLBACK_LOCALE = String(config.I18N_FALLBACK_LOCALE);

export const PLATFORM = 'windows';
export const isWindows = PLATFORM === 'windows';

export const WINDOW_WIDTH = 340;
