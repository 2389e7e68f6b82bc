// @vitest-environment node
// The palettes of the appearances meet WCAG AA: text 4.5:1, controls 3:1.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const css = readFileSync(new URL('./theme.css', import.meta.url), 'utf8');

function colour(palette: string, name: string): [number, number, number] {
  const match = new RegExp(`--${palette}-${name}:\\s*#([0-9a-f]{6});`).exec(css);
  if (!match?.[1]) throw new Error(`no --${palette}-${name}`);
  const hex = match[1];
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

function luminance([r, g, b]: [number, number, number]): number {
  const channel = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(a: [number, number, number], b: [number, number, number]): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

const PAIRS: [string, string, number][] = [
  ['text', 'bg', 4.5],
  ['text', 'surface', 4.5],
  ['muted', 'bg', 4.5],
  ['muted', 'surface', 4.5],
  ['accent', 'surface', 4.5],
  ['on-accent', 'accent', 4.5],
  ['danger', 'surface', 4.5],
  ['bg', 'text', 4.5],
  ['focus', 'bg', 3],
  ['border', 'bg', 3],
  ['border', 'surface', 3],
];

describe.each(['daylight', 'studio'])('the %s palette', (palette) => {
  it.each(PAIRS)('draws %s on %s at %d:1 or more', (fg, bg, least) => {
    expect(contrast(colour(palette, fg), colour(palette, bg))).toBeGreaterThanOrEqual(least);
  });
});
