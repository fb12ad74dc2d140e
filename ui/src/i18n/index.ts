import { createI18n } from 'vue-i18n';
import { I18N_FALLBACK_LOCALE, I18N_LOCALE } from '@/env';
import enUS from './en-US';

type Catalogue = string | Catalogue[] | { [key: string]: Catalogue };

// "@", "|", "{" and "}" are message syntax to vue-i18n (linked messages, plurals,
// placeholders); our texts are plain, so any text holding one becomes a literal.
const messageSyntax = /[@|{}]/;

export function asLiteralMessages<T extends Catalogue>(messages: T): T {
  if (typeof messages === 'string') {
    if (!messageSyntax.test(messages)) return messages;
    return `{'${messages.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'}` as T;
  }
  if (Array.isArray(messages)) return messages.map(asLiteralMessages) as T;
  return Object.fromEntries(
    Object.entries(messages).map(([key, value]) => [key, asLiteralMessages(value)]),
  ) as T;
}

export const messages = { 'en-US': asLiteralMessages(enUS) };

export function createCatalogue() {
  return createI18n({
    legacy: false,
    globalInjection: true,
    locale: I18N_LOCALE,
    fallbackLocale: I18N_FALLBACK_LOCALE,
    messages,
  });
}
