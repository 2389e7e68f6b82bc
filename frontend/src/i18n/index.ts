// The page's texts: one JSON file per group and language, bundled into the
// page (nothing is fetched). The groups of a language form one namespace, so a
// key reads "<group>.<key>", as in "errorCode.lane_occupied".
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';

export const LANGUAGES = ['en', 'es', 'fr'] as const;
export type Language = (typeof LANGUAGES)[number];

type Texts = { [key: string]: string | Texts };

const files = import.meta.glob<Texts>('./locales/*/*.json', { eager: true, import: 'default' });

// By language, then group.
export function bundledTexts(): Record<Language, Record<string, Texts>> {
  const texts = { en: {}, es: {}, fr: {} } as Record<Language, Record<string, Texts>>;
  for (const [path, groupTexts] of Object.entries(files)) {
    const [, language, group] = /\.\/locales\/(\w+)\/(\w+)\.json$/.exec(path) ?? [];
    if (!isLanguage(language) || !group) throw new Error(`unexpected locale file ${path}`);
    texts[language][group] = groupTexts;
  }
  return texts;
}

export function isLanguage(text: unknown): text is Language {
  return (LANGUAGES as readonly unknown[]).includes(text);
}

const texts = bundledTexts();

export const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  resources: Object.fromEntries(LANGUAGES.map((l) => [l, { translation: texts[l] }])),
  lng: 'en',
  fallbackLng: 'en',
  supportedLngs: [...LANGUAGES],
  nsSeparator: false,
  keySeparator: '.',
  // React escapes what it renders.
  interpolation: { escapeValue: false },
  initAsync: false,
});

let currentLocale = 'en';

// The locale of numbers, times and durations: the language, with the region
// when one is set ("es-MX").
export function localeTag(language: Language, region: string | null | undefined): string {
  return region ? `${language}-${region}` : language;
}

export function locale(): string {
  return currentLocale;
}

// An unknown language falls back to English; a region is two letters A to Z
// (what the shell keeps), anything else counts as unset.
export function applyLocale(language: string, region: string | null | undefined): void {
  const lang: Language = isLanguage(language) ? language : 'en';
  const validRegion = region && /^[A-Z]{2}$/.test(region) ? region : null;
  currentLocale = localeTag(lang, validRegion);
  document.documentElement.lang = currentLocale;
  void i18n.changeLanguage(lang);
}
