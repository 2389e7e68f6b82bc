// The shell's own commands that the page calls, each behind one function.
import { invokeHost } from './host';

export type UiTheme = 'system' | 'daylight' | 'studio';
export type UiLanguage = 'en' | 'es' | 'fr';

export interface RecentProjectEntry {
  path: string;
  available: boolean;
}

// The reply of get_app_state.
export interface AppStateView {
  recents: RecentProjectEntry[];
  libraryDir: string | null;
  reopenLastSession: boolean;
  lastProjectPath: string | null;
  readerLayout: string;
  fillerStyle: string;
  uiLanguage: string;
  uiRegion: string | null;
  uiTheme: string;
  benchmarkMode: boolean;
}

export function getAppState(): Promise<AppStateView> {
  return invokeHost<AppStateView>('get_app_state');
}

// The splash is done: the shell shows "main" and closes the splash.
export function setComplete(): Promise<void> {
  return invokeHost<void>('set_complete');
}
