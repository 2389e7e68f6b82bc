import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { onAppEvent } from '../app/appEvents';
import { resetProject, useProject } from '../app/project';
import { kCoreEvent } from '../bridge/events';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import * as toast from '../ui/Toast';
import { Editor } from '../editor/Editor';
import { startTranscription } from '../transcribe/start';
import { ImportBar, ReplaceDialog } from './ImportViews';
import { startImport } from './start';
import { importFile, importPaths, useImport } from './importFlow';
import * as store from '../editor/store';

const ok = (payload: object) => ({ id: 0, status: 'ok', payload });
const ack = ok({ kind: 'ack' });
const err = (code: string, message = 'm') => ({ id: 0, status: 'err', error: { code, message } });
const impact = (hasWork: boolean, current: string | null = null) =>
  ok({ kind: 'importImpact', same_source: false, has_work: hasWork, has_transcript: hasWork, edit_count: 0, current_source_path: current });
const imported = ok({
  kind: 'imported', source_id: 3, clip_id: 1, duration_micros: 5_000_000, has_audio: true, has_video: true, width: 320,
  height: 180, fps_num: 25, fps_den: 1, color: null, audio_rate: 48000, audio_channels: 1, audio_bitrate: null, is_noop: false,
});

type Answer = unknown | (() => unknown);

// A host whose ipc answers by operation; a list answers its items in turn.
function host(answers: Record<string, Answer | Answer[]>): FakeHost {
  const fake = installFakeHost();
  const calls = new Map<string, number>();
  fake.handle('ipc', (args) => {
    const op = (args as { request: { op: string } }).request.op;
    const n = calls.get(op) ?? 0;
    calls.set(op, n + 1);
    const answer = answers[op];
    const chosen = Array.isArray(answer) ? answer[Math.min(n, answer.length - 1)] : answer ?? ack;
    return typeof chosen === 'function' ? (chosen as () => unknown)() : chosen;
  });
  for (const cmd of ['set_close_to_launcher', 'discard_untitled_project', 'crash.breadcrumb']) fake.answer(cmd, null);
  return fake.answer('get_app_state', { recents: [], lastProjectPath: '/l/Untitled.vellumcast' });
}

const ops = (fake: FakeHost) => fake.invokesOf('ipc').map((a) => (a as { request: { op: string } }).request.op);

// The editor's own loading is not what these cases are about.
let reload: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  reload = vi.spyOn(store, 'reloadTranscript').mockResolvedValue();
});

afterEach(() => {
  resetProject();
  useImport.setState({ running: null, confirming: null });
  vi.restoreAllMocks();
});

describe('the import steps', () => {
  it.each<[string, Record<string, Answer | Answer[]>, string[], string]>([
    ['support, impact, import', { getImportImpact: impact(false), importMedia: imported },
      ['checkImportSupport', 'getImportImpact', 'importMedia'], 'imported'],
    ['a refused file stops at once', { checkImportSupport: err('media_unavailable', 'no audio or video stream') },
      ['checkImportSupport'], 'refused'],
    ['no project open: a new untitled project, then one retry',
      { checkImportSupport: err('no_project_open'), getImportImpact: err('no_project_open'), importMedia: [err('no_project_open'), imported] },
      ['checkImportSupport', 'getImportImpact', 'importMedia', 'newUntitledProject', 'importMedia'], 'imported'],
    ['a second no_project_open is an error, with no third try',
      { getImportImpact: err('no_project_open'), importMedia: err('no_project_open') },
      ['checkImportSupport', 'getImportImpact', 'importMedia', 'newUntitledProject', 'importMedia'], 'failed'],
  ])('%s', async (_, answers, sent, outcome) => {
    const fake = host(answers);
    const toasts = vi.spyOn(toast, 'showToast');
    expect(await importFile('/m/talk.mp4')).toBe(outcome);
    expect(ops(fake)).toEqual(sent);
    expect(toasts.mock.calls.length).toBe(outcome === 'imported' ? 0 : 1);
  });

  it('shows the translated refusal and changes nothing', async () => {
    host({ checkImportSupport: err('media_unavailable', 'no audio or video stream') });
    const toasts = vi.spyOn(toast, 'showToast');
    await importFile('/m/notes.mp4');
    expect(toasts).toHaveBeenCalledWith('This media file cannot be imported: no audio or video stream', 'error');
    expect(reload).not.toHaveBeenCalled();
  });

  it('a success announces "imported" and reloads the transcript', async () => {
    host({ getImportImpact: impact(false), importMedia: imported });
    const heard = vi.fn();
    const stop = onAppEvent('imported', heard);
    await importFile('/m/talk.mp4');
    stop();
    expect(reload).toHaveBeenCalledTimes(1);
    expect(heard).toHaveBeenCalledWith(expect.objectContaining({ kind: 'imported', source_id: 3 }));
  });

  it('of three dropped paths imports only the first', async () => {
    const fake = host({ getImportImpact: impact(false), importMedia: imported });
    await importPaths(['/m/one.wav', '/m/two.mp4', '/m/three.mov']);
    const paths = fake.invokesOf('ipc').map((a) => (a as { request: { path?: string } }).request.path);
    expect(paths).toEqual(['/m/one.wav', '/m/one.wav', '/m/one.wav']);
  });

  it('a first path the host could not read as text is refused with a message', async () => {
    const fake = host({});
    const toasts = vi.spyOn(toast, 'showToast');
    expect(await importPaths([{ bytes: [98, 255] }, '/m/two.mp4'])).toBe('refused');
    expect(ops(fake)).toEqual([]);
    expect(toasts).toHaveBeenCalledTimes(1);
  });
});

describe('the replace confirmation', () => {
  it.each<[string, RegExp, string[]]>([
    ['new project', /New project with this file/, ['closeProject', 'newUntitledProject', 'importMedia']],
    ['replace', /Replace in this project/, ['importMedia']],
    ['cancel', /^Cancel$/, []],
  ])('%s sends exactly its requests', async (_, button, sent) => {
    const fake = host({ getImportImpact: impact(true, 'C:/talks\\old talk.wav'), importMedia: imported });
    useProject.setState({ screen: 'editor', project: { path: '/l/a.vellumcast', name: 'a', untitled: false } });
    render(<ReplaceDialog />);
    const importing = importFile('/m/new.mp4');
    // Named by its file name alone: the path may come back unnormalised.
    expect(await screen.findByText('“old talk.wav” has a transcript or edits. Replacing it discards them.')).toBeVisible();
    await act(async () => screen.getByRole('button', { name: button }).click());
    await importing;
    expect(ops(fake).slice(2)).toEqual(sent);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('the import bar', () => {
  it('follows importProgress: 0%, 42% and 100%', async () => {
    let finish!: (answer: unknown) => void;
    const fake = host({ getImportImpact: impact(false), importMedia: () => new Promise((resolve) => (finish = resolve)) });
    render(<ImportBar />);
    const importing = importFile('/m/talk.mp4');
    await vi.waitFor(() => expect(ops(fake)).toContain('importMedia'), { timeout: 15_000 });
    for (const [fraction, shown] of [[0, '0%'], [0.42, '42%'], [1, '100%']] as const) {
      act(() => fake.emit(kCoreEvent, { event: 'importProgress', fraction }));
      expect(screen.getByRole('status')).toHaveTextContent(`Importing talk.mp4 — ${shown}`);
    }
    await act(async () => {
      finish(imported);
      await importing;
    });
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('in place of the reader', () => {
  it.each<[string, number | null, string]>([
    ['a project without a recording shows the import prompt', null, 'Import a recording to start'],
    ['a recording without words shows the Transcribe button', 4, 'This recording has no transcript yet'],
  ])('%s', (_, sourceId, heading) => {
    installFakeHost().answer('crash.breadcrumb', null);
    const stops = [startImport(), startTranscription()];
    store.useEditor.setState({ load: 'empty', source: { source_id: sourceId } as store.EditorState['source'] });
    render(<Editor name="a" />);
    expect(screen.getByRole('heading', { name: heading })).toBeVisible();
    if (sourceId === null) expect(screen.getByText(/^Video: mp4, m4v, mov/)).toBeVisible();
    act(() => stops.forEach((stop) => stop()));
    store.resetEditor();
  });
});
