// The three appearances: "daylight" (light), "studio" (dark) and "system",
// which follows the desktop's light or dark preference. The style sheet maps
// the root's data-theme to its colours.
import { flags } from '../flags';
import type { UiTheme } from '../bridge/shell';

export const THEMES: readonly UiTheme[] = ['system', 'daylight', 'studio'];

export function isTheme(text: unknown): text is UiTheme {
  return (THEMES as readonly unknown[]).includes(text);
}

// Without the studio flag the page is always light. An unknown theme counts
// as "system".
export function themeShown(theme: string, studioEnabled = flags.VITE_VELLUMCAST_STUDIO_THEME): UiTheme {
  if (!studioEnabled) return 'daylight';
  return isTheme(theme) ? theme : 'system';
}

export function applyTheme(theme: string): void {
  document.documentElement.dataset.theme = themeShown(theme);
}
