// When a project last changed, as the user's language says it: "2 hours ago".
import { locale } from '../i18n';

const kUnits: [Intl.RelativeTimeFormatUnit, number][] = [
  ['year', 365 * 24 * 3600_000],
  ['month', 30 * 24 * 3600_000],
  ['week', 7 * 24 * 3600_000],
  ['day', 24 * 3600_000],
  ['hour', 3600_000],
  ['minute', 60_000],
  ['second', 1000],
];

export function relativeTime(epochMs: number, now: number = Date.now()): string {
  const elapsed = epochMs - now;
  const format = new Intl.RelativeTimeFormat(locale(), { numeric: 'auto' });
  for (const [unit, size] of kUnits) {
    if (Math.abs(elapsed) >= size || unit === 'second') return format.format(Math.round(elapsed / size), unit);
  }
  return '';
}
