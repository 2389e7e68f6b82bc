import { act } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppStateView } from '../bridge/shell';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { registerAction, runAction } from './actions';
import { answerCloseRequest, kCloseRequested, openAtStart, startMainWindow, useDropOverlay } from './mainWindow';
import { kMenuLabelKeys } from './menuLabels';
import { projectName, resetProject, useProject } from './project';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const ok = (kind = 'ack') => ({ id: 0, status: 'ok', payload: { kind } });
const err = (code: string, message: string) => ({ id: 0, status: 'err', error: { code, message } });

const appState = (changes: Partial<AppStateView> = {}): AppStateView => ({
  recents: [], libraryDir: '/l', reopenLastSession: false, lastProjectPath: null, readerLayout: 'editorial',
  fillerStyle: 'subtle', uiLanguage: 'en', uiRegion: null, uiTheme: 'system', benchmarkMode: false, ...changes,
});

// A host whose ipc answers by operation.
function host(answers: Record<string, unknown> = {}): FakeHost {
  const fake = installFakeHost();
  fake.handle('ipc', (args) => {
    const op = (args as { request: { op: string } }).request.op;
    return op in answers ? answers[op] : ok();
  });
  for (const cmd of ['set_close_to_launcher', 'ack_close_to_launcher', 'discard_untitled_project', 'crash.breadcrumb', 'set_menu_labels']) {
    fake.answer(cmd, null);
  }
  return fake.answer('take_welcome_seed_path', null).answer('get_app_state', appState());
}

const ops = (fake: FakeHost) => fake.invokesOf('ipc').map((a) => (a as { request: { op: string; path?: string } }).request);

let stopWindow: (() => void) | undefined;
async function start(): Promise<void> {
  stopWindow = await startMainWindow();
}

afterEach(() => {
  stopWindow?.();
  stopWindow = undefined;
  resetProject();
  vi.restoreAllMocks();
});

describe('the project name', () => {
  it.each([
    ['/l/a.vellumcast', 'a'],
    ['/l/B.VELLUMCAST', 'B'],
    ['/l/c.vellumcast.bak', 'c.vellumcast.bak'],
    ['/l/d', 'd'],
    ['C:\\Users\\u\\Talk.Vellumcast', 'Talk'],
  ])('%s shows as %s', (path, name) => {
    expect(projectName(path)).toBe(name);
  });
});

describe('the start of the main window', () => {
  it.each<[string, string | null, Partial<AppStateView>, string | null]>([
    ['the Welcome project of a first run', '/l/Welcome.vellumcast', { reopenLastSession: true, lastProjectPath: '/l/x.vellumcast' }, '/l/Welcome.vellumcast'],
    ['the last project when asked for', null, { reopenLastSession: true, lastProjectPath: '/l/x.vellumcast' }, '/l/x.vellumcast'],
    ['the launcher when reopening is off', null, { reopenLastSession: false, lastProjectPath: '/l/x.vellumcast' }, null],
    ['the launcher without a last project', null, { reopenLastSession: true }, null],
  ])('opens %s', async (_, welcome, state, opened) => {
    const fake = host().answer('take_welcome_seed_path', welcome).answer('get_app_state', appState(state));
    await openAtStart();
    expect(ops(fake).filter((r) => r.op === 'openProject').map((r) => r.path)).toEqual(opened ? [opened] : []);
    expect(useProject.getState().screen).toBe(opened ? 'editor' : 'launcher');
    expect(fake.invokesOf('set_close_to_launcher')).toEqual([{ editorShowing: opened !== null }]);
  });

  it('asks for the Welcome path and the preferences at the same time, loading meanwhile', async () => {
    const fake = host();
    const welcome = fake.defer('take_welcome_seed_path');
    const starting = openAtStart();
    await settle();
    expect(fake.invokes.map((i) => i.cmd)).toEqual(['take_welcome_seed_path', 'get_app_state']);
    expect(useProject.getState().screen).toBe('starting');
    welcome.resolve('/l/Welcome.vellumcast');
    await starting;
    expect(useProject.getState().project).toEqual({ path: '/l/Welcome.vellumcast', name: 'Welcome', untitled: false });
  });

  it('shows the launcher with a toast naming the file when the last project does not open', async () => {
    host({ openProject: err('project_not_found', '/l/Gone.vellumcast') })
      .answer('get_app_state', appState({ reopenLastSession: true, lastProjectPath: '/l/Gone.vellumcast' }));
    const toasts = vi.spyOn(await import('../ui/Toast'), 'showToast');
    await openAtStart();
    expect(useProject.getState().screen).toBe('launcher');
    expect(toasts).toHaveBeenCalledWith('“Gone” could not be reopened: The project file was not found: /l/Gone.vellumcast', 'error');
  });

  it('sends the menu labels in the page language', async () => {
    const fake = host();
    await start();
    const { language, labels } = fake.invokesOf('set_menu_labels')[0] as { language: string; labels: Record<string, string> };
    expect(language).toBe('en');
    expect(Object.keys(labels)).toEqual([...kMenuLabelKeys]);
    expect(labels).toMatchObject({ newProject: 'New Project', 'view.clipCard': 'Highlight', 'support.report-bug': 'Report a Bug' });
  });
});

describe('the close handshake', () => {
  it('answers keepWindow false at once with no project open', async () => {
    const fake = host();
    await answerCloseRequest(4);
    expect(fake.invokesOf('ack_close_to_launcher')).toEqual([{ seq: 4, keepWindow: false }]);
    expect(ops(fake)).toEqual([]);
  });

  it.each([
    ['ok', true, ok()],
    ['err', false, err('storage', 'disk full')],
  ])('with a project, closeProject %s answers keepWindow %s', async (_, keep, reply) => {
    const fake = host({ closeProject: reply });
    await openAtStartWith(fake, '/l/a.vellumcast');
    await answerCloseRequest(7);
    expect(ops(fake).map((r) => r.op)).toEqual(['openProject', 'closeProject']);
    expect(fake.invokesOf('ack_close_to_launcher')).toEqual([{ seq: 7, keepWindow: keep }]);
    expect(useProject.getState().screen).toBe(keep ? 'launcher' : 'editor');
  });

  it('answers keepWindow false on a transport fault, through the host event', async () => {
    const fake = host();
    await start();
    await openAtStartWith(fake, '/l/a.vellumcast');
    fake.handle('ipc', () => Promise.reject('the host is gone'));
    fake.emit(kCloseRequested, 9);
    await vi.waitFor(() => expect(fake.invokesOf('ack_close_to_launcher')).toEqual([{ seq: 9, keepWindow: false }]), { timeout: 15_000 });
  });
});

async function openAtStartWith(fake: FakeHost, path: string): Promise<void> {
  fake.answer('take_welcome_seed_path', path);
  await openAtStart();
  fake.answer('take_welcome_seed_path', null);
}

describe('menu actions and drops', () => {
  it('runs a menu event through the registry, with its payload and a breadcrumb', async () => {
    const fake = host();
    await start();
    fake.emit('menu://open-recent', '/l/Talk.vellumcast');
    await vi.waitFor(() => expect(useProject.getState().project?.name).toBe('Talk'), { timeout: 15_000 });
    // The crash bridge is a chunk loaded on first use: the breadcrumb may come a moment later.
    await vi.waitFor(() =>
      expect(fake.invokesOf('crash.breadcrumb')).toContainEqual({ category: 'action', level: 'info', message: 'open-recent' }), { timeout: 15_000 });
  });

  it('does nothing for an event without a handler', async () => {
    const fake = host();
    await start();
    fake.emit('menu://export-all', null);
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(fake.invokesOf('crash.breadcrumb')).not.toContainEqual(expect.objectContaining({ message: 'export-all' }));
  });

  it('new project opens the editor on the untitled project; leaving it asks the shell to discard it', async () => {
    const fake = host().answer('get_app_state', appState({ lastProjectPath: '/l/Untitled 2.vellumcast' }));
    await start();
    fake.emit('menu://new-project', null);
    await vi.waitFor(() => expect(useProject.getState().project?.name).toBe('Untitled 2'), { timeout: 15_000 });
    fake.emit('menu://projects', null);
    await vi.waitFor(() => expect(useProject.getState().screen).toBe('launcher'), { timeout: 15_000 });
    expect(fake.invokesOf('discard_untitled_project')).toEqual([{ path: '/l/Untitled 2.vellumcast' }]);
    expect(fake.invokesOf('set_close_to_launcher')).toEqual([{ editorShowing: false }, { editorShowing: true }, { editorShowing: false }]);
  });

  it('save as asks for a path with the current name, then saves there', async () => {
    const fake = host({ saveAs: { id: 0, status: 'ok', payload: { kind: 'savedAs', path: '/d/Show.vellumcast' } } });
    fake.answer('dialog.save', '/d/Show.vellumcast');
    await start();
    await openAtStartWith(fake, '/l/Talk.vellumcast');
    fake.emit('menu://save-as', null);
    await vi.waitFor(() => expect(useProject.getState().project?.name).toBe('Show'), { timeout: 15_000 });
    expect(fake.invokesOf('dialog.save')[0]).toMatchObject({ defaultPath: 'Talk.vellumcast' });
  });

  it('shows the drop overlay between drag enter and leave or drop; a drop imports its paths', async () => {
    const fake = host();
    await start();
    const imported: unknown[] = [];
    registerAction('import-media', (paths) => void imported.push(paths));
    for (const [event, payload, shown] of [
      ['file://drag-enter', null, true], ['file://drag-leave', null, false],
      ['file://drag-enter', null, true], ['file://drop', ['/a.wav', '/b.mp4'], false],
    ] as const) {
      act(() => fake.emit(event, payload));
      expect(useDropOverlay.getState().shown, event).toBe(shown);
    }
    await vi.waitFor(() => expect(imported).toEqual([['/a.wav', '/b.mp4']]), { timeout: 15_000 });
  });

  it('runs the page shortcut Ctrl+N through the same action', async () => {
    host();
    const ran: string[] = [];
    await start();
    registerAction('new-project', () => void ran.push('new-project'));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true }));
    runAction('export-video');
    await vi.waitFor(() => expect(ran).toEqual(['new-project']), { timeout: 15_000 });
  });
});

describe('opening a file from the dialog', () => {
  it('shows the engine’s not_a_project as a toast, and the launcher stays', async () => {
    const fake = host({ openProject: err('not_a_project', '/d/talk.mp4') }).answer('dialog.open', '/d/talk.mp4');
    await start();
    const toasts = vi.spyOn(await import('../ui/Toast'), 'showToast');
    fake.emit('menu://open-project', null);
    await vi.waitFor(() =>
      expect(toasts).toHaveBeenCalledWith('This file is not a Vellumcast project: /d/talk.mp4', 'error'), { timeout: 15_000 });
    expect(fake.invokesOf('dialog.open')[0]).toMatchObject({ filters: [{ extensions: ['vellumcast'] }] });
    expect(useProject.getState()).toMatchObject({ screen: 'launcher', project: null });
  });
});
