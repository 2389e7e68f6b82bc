// The shell preferences that shape every page, applied before the page's
// first paint of content.
import { getAppState } from '../bridge/shell';
import { applyLocale } from '../i18n';
import { applyTheme } from './appearance';

// A page that cannot read the preferences still starts, light or dark as the
// desktop is and in English.
export async function applyStartPreferences(): Promise<void> {
  try {
    const state = await getAppState();
    applyTheme(state.uiTheme);
    applyLocale(state.uiLanguage, state.uiRegion);
  } catch (error) {
    console.warn(`[startup] preferences unavailable, using the defaults: ${String(error)}`);
    applyTheme('system');
    applyLocale('en', null);
  }
}
