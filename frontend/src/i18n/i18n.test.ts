import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';
import { formatDuration, formatNumber, formatPercent } from './format';
import { LANGUAGES, applyLocale, bundledTexts, i18n, locale } from './index';

type Texts = { [key: string]: string | Texts };

// key path → the sorted {{placeholders}} of its text
function placeholders(texts: Texts, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(texts)) {
    const path = prefix + key;
    if (typeof value === 'string') {
      const names = [...value.matchAll(/\{\{\s*([^}]+?)\s*\}\}/g)].map((m) => m[1]).sort();
      out.set(path, names.join(','));
    } else {
      for (const [k, v] of placeholders(value, `${path}.`)) out.set(k, v);
    }
  }
  return out;
}

const ERROR_CODES = [
  'media_unavailable',
  'no_project_open',
  'no_transcript',
  'project_not_found',
  'project_already_exists',
  'not_a_project',
  'newer_schema',
  'project_corrupt',
  'clip_orphaned',
  'transcription_unavailable',
  'model_unavailable',
  'download_failed',
  'lane_occupied',
  'video_card_overlap',
  'asset_missing',
  'unknown_asset',
  'relink_hash_mismatch',
  'unexpected_response',
];

describe('texts', () => {
  const texts = bundledTexts();

  it('has the same keys in each language, key by key with the same placeholders', () => {
    const english = placeholders(texts.en);
    for (const language of LANGUAGES) {
      expect(Object.fromEntries(placeholders(texts[language]))).toEqual(
        Object.fromEntries(english),
      );
    }
  });

  it('has no empty text', () => {
    for (const language of LANGUAGES) {
      for (const [key] of placeholders(texts[language])) {
        expect(i18n.getFixedT(language)(key), `${language} ${key}`).not.toBe('');
      }
    }
  });

  it('translates exactly the 18 error codes', () => {
    expect(Object.keys(texts.en.errorCode ?? {}).sort()).toEqual([...ERROR_CODES].sort());
  });
});

describe('errorText', () => {
  it.each([
    ['en', 'That overlay lane is already in use at this time: lane 2 at 00:12'],
    ['fr', 'Cette piste de superposition est déjà occupée à ce moment : lane 2 at 00:12'],
  ])('translates lane_occupied with the engine message in %s', (language, expected) => {
    applyLocale(language, null);
    expect(errorText({ code: 'lane_occupied', message: 'lane 2 at 00:12' })).toBe(expected);
  });

  it.each(['storage', 'errorCode', '', 'lane_occupied.x', 'LANE_OCCUPIED'])(
    'shows the engine message itself for the code %j',
    (code) => {
      expect(errorText({ code, message: 'disk I/O error' })).toBe('disk I/O error');
    },
  );

  it('leaves the engine message as it is, markup and all', () => {
    expect(errorText({ code: 'download_failed', message: '<b>404</b> & more' })).toBe(
      'The download failed: <b>404</b> & more',
    );
  });
});

describe('locale', () => {
  it('formats with the language and its region, and drops an unset or malformed region', () => {
    applyLocale('es', 'MX');
    expect(locale()).toBe('es-MX');
    expect(document.documentElement.lang).toBe('es-MX');
    expect(formatNumber(1234.5)).toBe('1,234.5');
    applyLocale('es', null);
    expect(locale()).toBe('es');
    expect(formatNumber(12345.5)).toBe('12.345,5');
    applyLocale('fr', 'mx');
    expect(locale()).toBe('fr');
    expect(formatPercent(0.42)).toBe('42\u00a0%');
    applyLocale('de', 'DE');
    expect(locale()).toBe('en-DE');
    expect(i18n.language).toBe('en');
  });

  it.each([
    [0, '0:00'],
    [59_999_999, '0:59'],
    [61_000_000, '1:01'],
    [3_723_000_000, '1:02:03'],
    [-5, '0:00'],
  ])('gives %d µs as %s', (micros, expected) => {
    expect(formatDuration(micros)).toBe(expected);
  });
});
