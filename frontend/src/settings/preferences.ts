// The user's preferences (the shell keeps them): each applies to the page at
// once and is sent with its shell command; a refusal puts the old value back
// and shows the shell's text.
import { create } from 'zustand';
import { applyTheme } from '../app/appearance';
import { sendMenuLabels } from '../app/mainWindow';
import {
  type AppStateView, type FillerStyle, type ReaderLayout, type UiLanguage, type UiTheme, getAppState,
  setBenchmarkMode, setFillerStyle, setReaderLayout, setReopenLastSession, setUiLanguage, setUiRegion, setUiTheme,
} from '../bridge/shell';
import { rejectionText } from '../bridge/host';
import { benchmarkModeChanged } from '../benchmark/mode';
import { applyReaderLook } from '../editor/reader/look';
import { flags } from '../flags';
import { applyLocale } from '../i18n';
import { showToast } from '../ui/Toast';

export interface Preferences {
  readerLayout: ReaderLayout;
  fillerStyle: FillerStyle;
  uiLanguage: UiLanguage;
  uiRegion: string | null;
  uiTheme: UiTheme;
  reopenLastSession: boolean;
  benchmarkMode: boolean;
}

export type PreferenceKey = keyof Preferences;

interface PreferenceRow<K extends PreferenceKey> {
  send: (value: Preferences[K]) => Promise<void>;
  // Puts the value to work on the page; given every preference, as the
  // language and the region make one locale.
  apply?: (prefs: Preferences) => void;
}

const look = (p: Preferences) => applyReaderLook(p.readerLayout, p.fillerStyle);
const localeOf = (p: Preferences) => applyLocale(p.uiLanguage, p.uiRegion);

export const kPreferenceRows: { [K in PreferenceKey]: PreferenceRow<K> } = {
  readerLayout: { send: setReaderLayout, apply: look },
  fillerStyle: { send: setFillerStyle, apply: look },
  uiLanguage: {
    send: setUiLanguage,
    apply: (p) => {
      localeOf(p);
      sendMenuLabels(p.uiLanguage);
    },
  },
  uiRegion: { send: setUiRegion, apply: localeOf },
  uiTheme: { send: setUiTheme, apply: (p) => applyTheme(p.uiTheme) },
  reopenLastSession: { send: setReopenLastSession },
  benchmarkMode: { send: setBenchmarkMode, apply: (p) => benchmarkModeChanged(p.benchmarkMode) },
};

export const kReaderLayouts: readonly ReaderLayout[] = ['editorial', 'script'];
export const kFillerStyles: readonly FillerStyle[] = ['subtle', 'marked'];
export const kUiLanguages: readonly UiLanguage[] = ['en', 'es', 'fr'];
// The regions offered beside Automatic: those where the three languages are spoken most.
export const kRegions: readonly string[] = ['US', 'GB', 'CA', 'AU', 'IE', 'ES', 'MX', 'AR', 'CO', 'FR', 'BE', 'CH'];

export function themeChoices(studio = flags.VITE_VELLUMCAST_STUDIO_THEME): UiTheme[] {
  return studio ? ['system', 'studio', 'daylight'] : ['system', 'daylight'];
}

function fromAppState(state: AppStateView): Preferences {
  const pick = <T extends string>(value: string, allowed: readonly T[], fallback: T): T =>
    (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
  return {
    readerLayout: pick(state.readerLayout, kReaderLayouts, 'editorial'),
    fillerStyle: pick(state.fillerStyle, kFillerStyles, 'subtle'),
    uiLanguage: pick(state.uiLanguage, kUiLanguages, 'en'),
    uiRegion: state.uiRegion,
    uiTheme: pick(state.uiTheme, ['system', 'studio', 'daylight'] as const, 'system'),
    reopenLastSession: state.reopenLastSession,
    benchmarkMode: state.benchmarkMode,
  };
}

export const usePreferences = create<{ prefs: Preferences | null; loadError: string | null }>(() => ({
  prefs: null,
  loadError: null,
}));

export async function loadPreferences(): Promise<void> {
  try {
    usePreferences.setState({ prefs: fromAppState(await getAppState()), loadError: null });
  } catch (error) {
    usePreferences.setState({ prefs: null, loadError: String(error) });
  }
}

function put(prefs: Preferences, key: PreferenceKey): void {
  usePreferences.setState({ prefs });
  kPreferenceRows[key].apply?.(prefs);
}

// A newer change of the same preference wins: an older refusal then
// restores nothing.
const generations = new Map<PreferenceKey, number>();

export async function setPreference<K extends PreferenceKey>(key: K, value: Preferences[K]): Promise<boolean> {
  const prefs = usePreferences.getState().prefs;
  if (!prefs || prefs[key] === value) return false;
  const generation = (generations.get(key) ?? 0) + 1;
  generations.set(key, generation);
  const before = prefs[key];
  put({ ...prefs, [key]: value }, key);
  try {
    await (kPreferenceRows[key] as PreferenceRow<K>).send(value);
    return true;
  } catch (error) {
    const now = usePreferences.getState().prefs;
    if (now && generations.get(key) === generation) put({ ...now, [key]: before }, key);
    showToast(rejectionText(error), 'error');
    return false;
  }
}
