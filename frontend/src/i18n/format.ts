// Numbers, percentages, durations and dates in the page's locale.
import { locale } from './index';

export function formatNumber(value: number, options?: Intl.NumberFormatOptions): string {
  return new Intl.NumberFormat(locale(), options).format(value);
}

// A fraction 0..1 as a whole percentage.
export function formatPercent(fraction: number): string {
  return formatNumber(Math.min(1, Math.max(0, fraction)), {
    style: 'percent',
    maximumFractionDigits: 0,
  });
}

// "m:ss", or "h:mm:ss" from an hour, rounded down to the second.
export function formatDuration(micros: number): string {
  const total = Math.max(0, Math.floor(micros / 1_000_000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const two = (n: number) => formatNumber(n, { minimumIntegerDigits: 2, useGrouping: false });
  const one = (n: number) => formatNumber(n, { useGrouping: false });
  return hours > 0
    ? `${one(hours)}:${two(minutes)}:${two(seconds)}`
    : `${one(minutes)}:${two(seconds)}`;
}

// A moment given in milliseconds since the epoch.
export function formatDateTime(epochMs: number): string {
  return new Intl.DateTimeFormat(locale(), { dateStyle: 'medium', timeStyle: 'short' }).format(
    epochMs,
  );
}

// A language code ("sv") as the language's name in the page's locale.
export function formatLanguage(code: string): string {
  try {
    return new Intl.DisplayNames([locale()], { type: 'language' }).of(code) ?? code;
  } catch {
    return code;
  }
}
