import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chooseFileToOpen, chooseFileToSave } from '../app/files';
import { resetProject, useProject } from '../app/project';
import { resetAudio } from '../audio/start';
import { kCoreEvent } from '../bridge/events';
import { replyFields } from '../bridge/wire/replies';
import { useEditor } from '../editor/store';
import { flags } from '../flags';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import * as toast from '../ui/Toast';
import { ExportMenu } from './ExportMenu';
import { copyYoutubeChapters, exportAll, exportAudio, exportVideo, useExportDialogs } from './flows';
import { audioFields, chaptersPath, exportAllPaths, videoFields } from './requests';
import { type ExportSettings, exportSettingsOf } from './settings';
import { resetExportStatus, useExportStatus } from './status';

// The flags as a test may set them.
vi.mock('../flags', async (importOriginal) => {
  const original = await importOriginal<typeof import('../flags')>();
  return { ...original, flags: { ...original.FLAG_DEFAULTS } };
});
const mutableFlags = flags as { -readonly [K in keyof typeof flags]: boolean };

type Request = { op: string; [field: string]: unknown };
const ok = (payload: object) => ({ id: 0, status: 'ok', payload });
const err = (code: string, message = 'm') => ({ id: 0, status: 'err', error: { code, message } });

const settingsReply = (fields: Record<string, unknown> = {}) => ({
  kind: 'projectSettings',
  ...Object.fromEntries(replyFields.projectSettings.map((field) => [field, null])),
  loudness: { mode: 'off' }, burn_in: { mode: 'off' }, audio_conformance: { mode: 'off' },
  ...fields,
});

const sent = (fake: FakeHost, op?: string) =>
  fake.invokesOf('ipc').map((a) => (a as { request: Request }).request).filter((r) => !op || r.op === op);

function host(answers: Record<string, unknown | ((r: Request) => unknown)>, saveAnswer: string | null = null): FakeHost {
  const fake = installFakeHost();
  fake.handle('ipc', (args) => {
    const request = (args as { request: Request }).request;
    const answer = request.op === 'getProjectSettings' && !('getProjectSettings' in answers)
      ? ok(settingsReply()) : answers[request.op];
    if (answer === undefined) return new Promise(() => undefined);
    return typeof answer === 'function' ? (answer as (r: Request) => unknown)(request) : answer;
  });
  fake.answer('dialog.save', saveAnswer).answer('get_dialog_dir', null).answer('set_dialog_dir', null);
  fake.answer('clipboard.write_text', null);
  return fake;
}

beforeEach(() => {
  useProject.setState({ screen: 'editor', project: { path: '/l/show.vellumcast', name: 'show', untitled: false } });
  useEditor.setState({ source: { source_id: 7 } as never });
});
afterEach(() => {
  resetExportStatus();
  resetAudio();
  resetProject();
  useEditor.setState({ source: null });
  useExportDialogs.setState({ audioFormat: false, all: null });
  mutableFlags.VITE_VELLUMCAST_TUTORIAL_STEPS = false;
  vi.restoreAllMocks();
});

const base: ExportSettings = exportSettingsOf(settingsReply() as never);
const input = { sourceId: 7, outputPath: '/t/out', audioTrack: 2 };

describe('file names to requests', () => {
  it.each([
    ['/t/show', 'wav', '/t/show.wav', false],
    ['/t/a.MP3', 'mp3', '/t/a.MP3', true],
    ['/t/take.Wav', 'wav', '/t/take.Wav', false],
    ['/t/x.txt', 'wav', '/t/x.txt.wav', false],
    ['/t/v1.2/show', 'wav', '/t/v1.2/show.wav', false],
  ])('audio to %s is %s at %s', (path, format, outputPath, embed) => {
    expect(audioFields(base, { ...input, outputPath: path })).toEqual({
      source_id: 7, format, output_path: outputPath, loudness: null, embed_chapters: embed, audio_conformance: false, audio_track: 2,
    });
  });

  it.each([['/t/notes', '/t/notes.txt'], ['/t/notes.txt', '/t/notes.txt'], ['/t/notes.TXT', '/t/notes.TXT']])(
    'chapters to %s go to %s', (path, expected) => expect(chaptersPath(path)).toBe(expected));

  it('Export All derives its files from the chosen video', () => {
    expect(exportAllPaths('/t/show.mp4')).toEqual({
      video: '/t/show.mp4', captions: '/t/show.srt', chapters: '/t/show.chapters.txt', description: '/t/show.description.txt',
    });
  });
});

describe('the export request for each deliverable mode and setting', () => {
  const on = { mode: 'on' };
  const off = { mode: 'off' };
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['no mode, loudness off', {}, { loudness: null, encode_spec: null, burn_in_captions: false, fps_clamp: true, frame: null }],
    ['short-form, auto', { deliverable_mode: 'shortform', loudness: { mode: 'auto' }, burn_in: on, frame: 'vertical916', frame_position: 0.3 },
      { loudness: { preset: 'social' }, encode_spec: 'shortForm', burn_in_captions: true, frame: 'vertical916', frame_position: 0.3 }],
    ['long-form, auto', { deliverable_mode: 'longform', loudness: { mode: 'auto' } },
      { loudness: { preset: 'youtube' }, encode_spec: 'longForm', burn_in_captions: false }],
    ['podcast, auto', { deliverable_mode: 'podcast', loudness: { mode: 'auto' } }, { loudness: { preset: 'podcast' }, encode_spec: null }],
    ['custom loudness', { loudness: { mode: 'custom', lufs: -18, ceiling_dbtp: -2 } },
      { loudness: { preset: 'custom', lufs: -18, ceiling_dbtp: -2 } }],
    ['conformance off', { fps_clamp: off }, { fps_clamp: false }],
    ['conformance on', { fps_clamp: on }, { fps_clamp: true }],
  ])('%s', (_, settings, expected) => {
    const fields = videoFields(exportSettingsOf(settingsReply(settings) as never), input);
    expect(fields).toMatchObject({ source_id: 7, output_path: '/t/out', include_captions: true, punctuation_cues: true, audio_track: 2, ...expected });
  });
});

describe('the export status', () => {
  it('follows the export progress, the fraction clamped, and goes back to idle', async () => {
    let answer!: (reply: unknown) => void;
    const fake = host({ exportVideo: () => new Promise((resolve) => (answer = resolve)) }, '/t/show.mp4');
    render(<ExportMenu />);
    const running = exportVideo();
    await waitFor(() => expect(sent(fake, 'exportVideo')).toHaveLength(1));
    await waitFor(() => expect(fake.listenerCount(kCoreEvent)).toBe(1));
    const steps: [unknown, number, string][] = [
      ['audioPrerender', 0.2, 'Preparing audio…'],
      ['encoding', 0.5, 'Encoding 50%'],
      ['encoding', 1.3, 'Encoding 100%'],
      ['finalizing', 1, 'Finalizing…'],
    ];
    for (const [stage, fraction, text] of steps) {
      act(() => fake.emit(kCoreEvent, { event: 'exportProgress', fraction, stage }));
      expect(screen.getByRole('status').textContent).toBe(text);
    }
    expect(useExportStatus.getState()).toEqual({ running: true, stage: 'finalizing', fraction: null });
    const shown = vi.spyOn(toast, 'showToast');
    await act(async () => answer(ok({ kind: 'exportedVideo', path: '/t/show.mp4', duration_micros: 1, video_frames: 1, has_audio: true, loudness: null })));
    await running;
    expect(useExportStatus.getState().running).toBe(false);
    expect(shown).toHaveBeenCalledWith('Exported show.mp4');
  });

  it('an ok reply of the wrong kind is "unexpected export response", and the status ends', async () => {
    const shown = vi.spyOn(toast, 'showToast');
    host({ exportAudio: ok({ kind: 'ack' }) }, '/t/take');
    await exportAudio('wav');
    expect(shown).toHaveBeenCalledWith('unexpected export response', 'error');
    expect(useExportStatus.getState().running).toBe(false);
  });

  it('an err reply shows its text', async () => {
    const shown = vi.spyOn(toast, 'showToast');
    host({ exportVideo: err('export_failed', 'nothing to export: the edit cuts the entire timeline') }, '/t/a.mp4');
    await exportVideo();
    expect(shown).toHaveBeenCalledWith('nothing to export: the edit cuts the entire timeline', 'error');
  });
});

describe('Copy YouTube chapters', () => {
  it.each([
    [2, 'YouTube needs at least 3 chapters', 0],
    [3, 'Chapters copied', 1],
  ])('with %d chapters says "%s"', async (count, text, writes) => {
    const shown = vi.spyOn(toast, 'showToast');
    const fake = host({ getYoutubeChapters: ok({ kind: 'youtubeChapters', text: '0:00 Intro', chapter_count: count }) });
    await copyYoutubeChapters();
    expect(shown).toHaveBeenCalledWith(text, ...(writes ? [] : ['error']));
    expect(fake.invokesOf('clipboard.write_text')).toEqual(writes ? [{ text: '0:00 Intro' }] : []);
  });
});

describe('Export All', () => {
  const exported = (kind: string) => (r: Request) => ok({ kind, path: r.output_path });
  const video = (r: Request) => ok({ kind: 'exportedVideo', path: r.output_path, duration_micros: 1, video_frames: 1, has_audio: true, loudness: null });

  it.each([
    [false, ['video', 'captions', 'chapters']],
    [true, ['video', 'captions', 'chapters', 'description']],
  ])('with the tutorial flag %s runs %o side by side', async (tutorial, kinds) => {
    mutableFlags.VITE_VELLUMCAST_TUTORIAL_STEPS = tutorial;
    const fake = host({
      exportVideo: video, exportCaptions: exported('exportedCaptions'), exportChapters: exported('exportedChapters'),
      exportDescription: ok({ kind: 'exportedDescription', path: null }),
    }, '/t/show.mp4');
    await exportAll();
    expect(sent(fake, 'exportCaptions')[0]).toMatchObject({ format: 'srt', output_path: '/t/show.srt', punctuation_cues: true });
    expect(sent(fake, 'exportChapters')[0]).toMatchObject({ output_path: '/t/show.chapters.txt' });
    expect(sent(fake, 'exportDescription').map((r) => r.output_path)).toEqual(tutorial ? ['/t/show.description.txt'] : []);
    const all = useExportDialogs.getState().all!;
    expect(all.map((a) => a.kind)).toEqual(kinds);
    expect(all.map((a) => a.state)).toEqual([
      { status: 'done', path: '/t/show.mp4' }, { status: 'done', path: '/t/show.srt' },
      { status: 'done', path: '/t/show.chapters.txt' }, ...(tutorial ? [{ status: 'skipped' }] : []),
    ]);
    expect(fake.invokesOf('dialog.save')).toHaveLength(1);
  });

  it('lists an artefact that failed with its text', async () => {
    host({ exportVideo: video, exportCaptions: err('no_transcript', 'x'), exportChapters: exported('exportedChapters') }, '/t/show.mp4');
    await exportAll();
    expect(useExportDialogs.getState().all![1]!.state).toEqual({ status: 'error', message: 'This project has no transcript yet. Transcribe it first.' });
  });
});

describe('the dialog folders', () => {
  it('a remembered folder is offered, and the chosen file\'s folder is kept', async () => {
    const fake = host({}, '/m/out/show.mp4');
    fake.answer('get_dialog_dir', '/m/out');
    expect(await chooseFileToSave('exportVideo', 'show.mp4')).toBe('/m/out/show.mp4');
    expect(fake.invokesOf('get_dialog_dir')).toEqual([{ key: 'exportVideo', group: 'export' }]);
    expect(fake.invokesOf('dialog.save')).toEqual([{ defaultPath: '/m/out/show.mp4' }]);
    expect(fake.invokesOf('set_dialog_dir')).toEqual([{ key: 'exportVideo', group: 'export', dir: '/m/out' }]);
  });

  it('a failing get_dialog_dir still opens the dialog, without a folder', async () => {
    const fake = host({});
    fake.reject('get_dialog_dir', 'preferences unreadable').answer('dialog.open', '/p/a.vellumcast');
    fake.reject('set_dialog_dir', 'preferences unwritable');
    expect(await chooseFileToOpen('openProject', { title: 'Open' })).toBe('/p/a.vellumcast');
    expect(fake.invokesOf('dialog.open')).toEqual([{ title: 'Open' }]);
  });
});
