// The speech models the engine knows, as the page shows them: id, name, role,
// languages, and where a downloadable one is fetched from. This build ships no
// addresses (there is no server for them), so only what is already on the
// machine can be used; the built-in recogniser comes with Debian's
// pocketsphinx-en-us package and is never downloaded.
export type ModelRole = 'recogniser' | 'languageIdentification' | 'speakerEmbedding';

export interface CatalogueModel {
  id: string;
  name: string;
  role: ModelRole;
  languages: readonly string[]; // language codes; none for the helper models
  url: string | null; // https only
  builtIn: boolean;
}

const kWhisperLanguages = [
  'en', 'zh', 'de', 'es', 'ru', 'ko', 'fr', 'ja', 'pt', 'tr', 'pl', 'ca', 'nl', 'ar', 'sv',
  'it', 'id', 'hi', 'fi', 'vi', 'he', 'uk', 'el', 'ms', 'cs', 'ro', 'da', 'hu', 'ta', 'no',
  'th', 'ur', 'hr', 'bg', 'lt', 'la', 'mi', 'ml', 'cy', 'sk', 'te', 'fa', 'lv', 'bn', 'sr',
  'az', 'sl', 'kn', 'et', 'mk', 'br', 'eu', 'is', 'hy', 'ne', 'mn', 'bs', 'kk', 'sq', 'sw',
  'gl', 'mr', 'pa', 'si', 'km', 'sn', 'yo', 'so', 'af', 'oc', 'ka', 'be', 'tg', 'sd', 'gu',
  'am', 'yi', 'lo', 'uz', 'fo', 'ht', 'ps', 'tk', 'nn', 'mt', 'sa', 'lb', 'my', 'bo', 'tl',
  'mg', 'as', 'tt', 'haw', 'ln', 'ha', 'ba', 'jw', 'su', 'yue',
];
const kEuropeanLanguages = [
  'bg', 'hr', 'cs', 'da', 'nl', 'en', 'et', 'fi', 'fr', 'de', 'el', 'hu', 'it',
  'lv', 'lt', 'mt', 'pl', 'pt', 'ro', 'sk', 'sl', 'es', 'sv', 'ru', 'uk',
];
const kCohereLanguages = ['en', 'fr', 'de', 'it', 'es', 'pt', 'el', 'nl', 'pl', 'zh', 'ja', 'ko', 'vi', 'ar'];

const recogniser = (id: string, name: string, languages: readonly string[]): CatalogueModel => ({
  id, name, role: 'recogniser', languages, url: null, builtIn: false,
});

export const kCatalogue: readonly CatalogueModel[] = [
  recogniser('large-v3', 'Whisper large v3', kWhisperLanguages),
  recogniser('large-v3-turbo', 'Whisper large v3 turbo', kWhisperLanguages),
  recogniser('parakeet-tdt-v3', 'Parakeet TDT v3', kEuropeanLanguages),
  recogniser('canary-1b-v2', 'Canary 1B v2', kEuropeanLanguages),
  recogniser('cohere-transcribe', 'Cohere Transcribe', kCohereLanguages),
  { id: 'lid-ecapa', name: 'ECAPA language identification', role: 'languageIdentification', languages: [], url: null, builtIn: false },
  { id: 'wespeaker-resnet34-lm', name: 'WeSpeaker ResNet34', role: 'speakerEmbedding', languages: [], url: null, builtIn: false },
  { id: 'pocketsphinx-en-us', name: 'PocketSphinx US English (built in)', role: 'recogniser', languages: ['en'], url: null, builtIn: true },
];

export function catalogueModel(id: string): CatalogueModel | undefined {
  return kCatalogue.find((model) => model.id === id);
}

// Only an https address is ever sent; anything else counts as none.
export function downloadUrl(model: CatalogueModel): string | null {
  if (model.builtIn || model.url === null) return null;
  try {
    return new URL(model.url).protocol === 'https:' ? model.url : null;
  } catch {
    return null;
  }
}
