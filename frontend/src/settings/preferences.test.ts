// The preferences apply at once, are sent with their shell commands, and a
// refusal puts the old value back with the shell's text.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { installFakeHost } from '../testing/fakeHost';
import * as toast from '../ui/Toast';
import { loadPreferences, setPreference, usePreferences } from './preferences';

const kAppState = {
  recents: [], libraryDir: null, reopenLastSession: true, lastProjectPath: null, readerLayout: 'editorial',
  fillerStyle: 'subtle', uiLanguage: 'en', uiRegion: null, uiTheme: 'daylight', benchmarkMode: false,
};

async function shell(refused: string[] = []) {
  const host = installFakeHost().answer('get_app_state', kAppState).answer('set_menu_labels', null);
  for (const cmd of ['set_ui_theme', 'set_ui_language', 'set_reader_layout', 'set_benchmark_mode']) {
    if (refused.includes(cmd)) host.reject(cmd, `${cmd} refused`);
    else host.answer(cmd, null);
  }
  await loadPreferences();
  return host;
}

afterEach(() => vi.restoreAllMocks());

describe('preferences', () => {
  it('Español relabels the page and sends the menu its labels in Spanish', async () => {
    const host = await shell();
    expect(await setPreference('uiLanguage', 'es')).toBe(true);
    expect(host.invokesOf('set_ui_language')).toEqual([{ language: 'es' }]);
    expect(i18n.language).toBe('es');
    await vi.waitFor(() => expect(host.invokesOf('set_menu_labels')).toHaveLength(1));
    const { language, labels } = host.invokesOf('set_menu_labels')[0] as { language: string; labels: Record<string, string> };
    expect(language).toBe('es');
    expect(labels.preferences).toBe(i18n.getFixedT('es')('menu.preferences'));
    expect(labels.preferences).not.toBe(i18n.getFixedT('en')('menu.preferences'));
  });

  it('Studio changes the colours at once', async () => {
    const host = await shell();
    await setPreference('uiTheme', 'studio');
    expect(document.documentElement.dataset.theme).toBe('studio');
    expect(host.invokesOf('set_ui_theme')).toEqual([{ theme: 'studio' }]);
  });

  it.each([
    ['uiTheme', 'studio', 'set_ui_theme', () => document.documentElement.dataset.theme, 'daylight'],
    ['readerLayout', 'script', 'set_reader_layout', () => usePreferences.getState().prefs?.readerLayout, 'editorial'],
    ['benchmarkMode', true, 'set_benchmark_mode', () => usePreferences.getState().prefs?.benchmarkMode, false],
  ] as const)('a refused %s puts the old value back with the shell’s text', async (key, value, cmd, seen, old) => {
    const toasts = vi.spyOn(toast, 'showToast').mockImplementation(() => undefined);
    await shell([cmd]);
    if (key === 'uiTheme') document.documentElement.dataset.theme = 'daylight';
    expect(await setPreference(key, value as never)).toBe(false);
    expect(seen()).toBe(old);
    expect(toasts).toHaveBeenCalledWith(`${cmd} refused`, 'error');
  });
});
