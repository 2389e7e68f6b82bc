import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppStateView } from '../bridge/shell';
import { installFakeHost } from '../testing/fakeHost';
import { themeShown } from './appearance';
import { pageFor } from './page';
import { resetProject } from './project';
import { startPage } from './start';

const appState = (changes: Partial<AppStateView>): AppStateView => ({
  recents: [],
  libraryDir: '/home/u/Documents/Vellumcast',
  reopenLastSession: false,
  lastProjectPath: null,
  readerLayout: 'editorial',
  fillerStyle: 'subtle',
  uiLanguage: 'en',
  uiRegion: null,
  uiTheme: 'system',
  benchmarkMode: false,
  ...changes,
});

describe('the page of a window', () => {
  it.each([
    ['?window=splashscreen', 'splash'],
    ['?window=main', 'app'],
    ['?window=splashscreen&x=1', 'splash'],
    ['?window=Splashscreen', 'app'],
    ['', 'app'],
    ['?page=transcript', 'app'],
  ])('%j shows the %s', (search, page) => {
    expect(pageFor(search)).toBe(page);
  });
});

describe('appearance', () => {
  it.each([
    ['studio', true, 'studio'],
    ['daylight', true, 'daylight'],
    ['system', true, 'system'],
    ['neon', true, 'system'],
    ['studio', false, 'daylight'],
    ['system', false, 'daylight'],
  ])('%s with the studio flag %s shows %s', (theme, studio, shown) => {
    expect(themeShown(theme, studio)).toBe(shown);
  });
});

describe('start', () => {
  let root: HTMLElement;
  let stop: (() => void) | undefined;
  beforeEach(() => {
    root = document.createElement('div');
    document.body.append(root);
  });
  afterEach(() => {
    act(() => stop?.());
    stop = undefined;
    root.remove();
    resetProject();
  });

  it('applies theme, language and region before painting any content', async () => {
    const host = installFakeHost();
    const state = host.defer<AppStateView>('get_app_state');
    host.answer('get_app_state', appState({ uiTheme: 'studio', uiLanguage: 'fr', uiRegion: 'CA' }));
    const started = startPage(root, '?window=main');
    await act(async () => {});
    expect(root.childElementCount).toBe(0);
    expect(host.invokes.map((i) => i.cmd)).toEqual(['get_app_state']);
    await act(async () => {
      state.resolve(appState({ uiTheme: 'studio', uiLanguage: 'fr', uiRegion: 'CA' }));
      stop = await started;
    });
    expect(document.documentElement.dataset.theme).toBe('studio');
    expect(document.documentElement.lang).toBe('fr-CA');
    expect(await screen.findByRole('heading', { name: 'Projets' })).toBeVisible();
  });

  it('starts in English with the system appearance when the preferences cannot be read', async () => {
    installFakeHost();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await act(async () => {
      stop = await startPage(root, '?window=main');
    });
    expect(await screen.findByRole('heading', { name: 'Projects' })).toBeVisible();
    expect(document.documentElement.dataset.theme).toBe('system');
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('command get_app_state not found'));
    warn.mockRestore();
  });

  it('paints the splash in the shell language, probes, then calls set_complete once', async () => {
    const host = installFakeHost().answer('get_app_state', appState({ uiLanguage: 'es' }));
    host.answer('set_complete', null);
    host.handle('ipc', () => {
      host.emit('core://event', { event: 'hwAccelSelected', decode: null, encode: null, transfer_mode: null, software_fallback: true });
      return { id: 0, status: 'ok', payload: { kind: 'ack' } };
    });
    await act(async () => {
      stop = await startPage(root, '?window=splashscreen');
    });
    expect(await screen.findByText('Edita la palabra hablada por su transcripción')).toBeVisible();
    await waitFor(() => expect(host.invokesOf('set_complete')).toHaveLength(1));
    expect(screen.getByText(/No hay aceleración de vídeo/)).toBeVisible();
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(host.invokesOf('set_complete')).toHaveLength(1);
  });

  it('keeps the splash when set_complete fails', async () => {
    const host = installFakeHost().answer('get_app_state', appState({}));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await act(async () => {
      stop = await startPage(root, '?window=splashscreen');
    });
    await waitFor(
      () => expect(warn).toHaveBeenCalledWith(expect.stringContaining('command set_complete not found')),
      { timeout: 3_000 },
    );
    expect(screen.getByText('Edit spoken word by its transcript')).toBeVisible();
    expect(host.invokesOf('set_complete')).toHaveLength(1);
    warn.mockRestore();
  });
});
