// The highlight's length badge: green up to a minute, amber up to three,
// red beyond.
export type Badge = 'green' | 'amber' | 'red';

export function badgeOf(seconds: number): Badge {
  return seconds <= 60 ? 'green' : seconds <= 180 ? 'amber' : 'red';
}
