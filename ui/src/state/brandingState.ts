import { computed, ref } from 'vue';
import { useI18n } from 'vue-i18n';
import { sharedComposable } from './sharedComposable';

export function footerText(brandingText: string | undefined, defaultText: string): string {
  return (typeof brandingText === 'string' && brandingText !== '' ? brandingText : defaultText).trim();
}

export const useBrandingState = sharedComposable(() => {
  const brandingText = ref<string | undefined>(undefined);
  return { brandingText };
});

/** The footer's text; needs a component's set-up for the catalogue. */
export function useFooterText() {
  const { brandingText } = useBrandingState();
  const { t } = useI18n();
  return computed(() => footerText(brandingText.value, t('components.footer')));
}
