import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { kCoreEvent } from '../bridge/events';
import { replyFields } from '../bridge/wire/replies';
import { FLAG_DEFAULTS } from '../flags';
import { resetModels, useModels } from '../models/models';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import * as toast from '../ui/Toast';
import { EmptyTranscript, SpeakersLine, TranscribeNotices, TranscriptionBar } from './TranscribeViews';
import { type TranscribeFlags, type TranscribeInput, diarizeFields, transcribeFields } from './request';
import * as store from '../editor/store';
import { cancelTranscription, resetTranscription, setSpeakerCount, transcribe, useTranscription } from './transcription';

const ok = (payload: object) => ({ id: 0, status: 'ok', payload });
const err = (code: string, message = 'm') => ({ id: 0, status: 'err', error: { code, message } });
const transcribed = ok({ kind: 'transcribed', word_count: 9, non_speech_count: 1, detected_language: 'en' });
const diarized = ok({ kind: 'diarized', word_count: 9, speaker_count: 2, requested_speaker_count: null, carried_labels: 0 });
const settings = ok({
  kind: 'projectSettings',
  ...Object.fromEntries(replyFields.projectSettings.map((field) => [field, null])),
  project_language: { code: 'en', origin: 'explicit' },
});

type Pending = { op: string; resolve: (answer: unknown) => void };

// A host whose transcribe and diarizeSource wait for the test; the rest answer at once.
function host(answers: Record<string, unknown> = {}): { fake: FakeHost; pending: Pending[] } {
  const fake = installFakeHost();
  const pending: Pending[] = [];
  fake.handle('ipc', (args) => {
    const op = (args as { request: { op: string } }).request.op;
    if (op in answers) return answers[op];
    if (op === 'getProjectSettings') return settings;
    return new Promise((resolve) => pending.push({ op, resolve }));
  });
  fake.answer('cancel_transcription', null);
  return { fake, pending };
}

const sent = (fake: FakeHost, op: string) =>
  fake.invokesOf('ipc').map((a) => (a as { request: { op: string } }).request).filter((r) => r.op === op);

async function answer(pending: Pending[], op: string, reply: unknown): Promise<void> {
  await vi.waitFor(() => expect(pending.some((p) => p.op === op)).toBe(true), { timeout: 15_000 });
  const at = pending.findIndex((p) => p.op === op);
  await act(async () => {
    pending.splice(at, 1)[0]!.resolve(reply);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

let reload: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  useModels.setState({ dir: '/d/models', statuses: { 'pocketsphinx-en-us': 'present' }, selected: 'pocketsphinx-en-us' });
  reload = vi.spyOn(store, 'reloadTranscript').mockResolvedValue();
});

afterEach(() => {
  resetModels();
  resetTranscription();
  vi.restoreAllMocks();
});

describe('the request fields', () => {
  const input: TranscribeInput = { sourceId: 1, modelId: 'large-v3', modelsDir: '/d/models', speakerCount: 3, language: 'fr' };
  const on = (speakerCount: boolean, twoPass: boolean, languageFirst: boolean): TranscribeFlags => ({
    VITE_VELLUMCAST_SPEAKER_COUNT: speakerCount,
    VITE_VELLUMCAST_TWO_PASS_SPEAKERS: twoPass,
    VITE_VELLUMCAST_LANGUAGE_FIRST: languageFirst,
  });
  const base = { source_id: 1, model_id: 'large-v3', models_dir: '/d/models', language: 'fr' };

  it.each<[string, TranscribeFlags, object, object]>([
    ['all flags on', on(true, true, true),
      { ...base, diarize: false, speaker_count: 3, coverage_check: true },
      { source_id: 1, models_dir: '/d/models', speaker_count: 3 }],
    ['without the speaker-count flag', on(false, true, true),
      { ...base, diarize: false, coverage_check: true },
      { source_id: 1, models_dir: '/d/models', speaker_count: null }],
    ['without the two-pass flag: speakers in the same pass', on(true, false, true),
      { ...base, diarize: true, speaker_count: 3, coverage_check: true },
      { source_id: 1, models_dir: '/d/models', speaker_count: 3 }],
    ['without the language-first flag', on(true, true, false),
      { ...base, diarize: false, speaker_count: 3 },
      { source_id: 1, models_dir: '/d/models', speaker_count: 3 }],
    ['all flags off', on(false, false, false),
      { ...base, diarize: true },
      { source_id: 1, models_dir: '/d/models', speaker_count: null }],
  ])('%s', (_, flags, transcribeRequest, diarizeRequest) => {
    expect(transcribeFields(input, flags)).toEqual(transcribeRequest);
    expect(diarizeFields(input, flags)).toEqual(diarizeRequest);
  });

  it('leaves speaker_count out while the user has not set it, and sends a null language as null', () => {
    expect(transcribeFields({ ...input, speakerCount: null, language: null }, FLAG_DEFAULTS)).toEqual({
      ...base, language: null, diarize: false, coverage_check: true,
    });
  });
});

describe('a transcription', () => {
  it('sends the project language, shows its bar, loads the words, then identifies the speakers', async () => {
    const { fake, pending } = host();
    setSpeakerCount(2);
    render(<><TranscriptionBar /><SpeakersLine /><TranscribeNotices /></>);
    const done = transcribe(4);
    await vi.waitFor(() => expect(sent(fake, 'transcribe')).toHaveLength(1), { timeout: 15_000 });
    expect(sent(fake, 'transcribe')[0]).toMatchObject({ source_id: 4, model_id: 'pocketsphinx-en-us', language: 'en', speaker_count: 2, diarize: false });
    act(() => fake.emit(kCoreEvent, { event: 'transcriptionProgress', fraction: 0.63 }));
    expect(screen.getByRole('progressbar')).toHaveAccessibleName('Transcribing — 63%');
    await answer(pending, 'transcribe', transcribed);
    expect(await done).toBe('transcribed');
    expect(reload).toHaveBeenCalledTimes(1);
    expect(sent(fake, 'diarizeSource')).toEqual([{ id: expect.any(Number), op: 'diarizeSource', source_id: 4, models_dir: '/d/models', speaker_count: 2 }]);
    act(() => fake.emit(kCoreEvent, { event: 'scanProgress', scan: 'diarize', fraction: 0.5 }));
    expect(screen.getByRole('progressbar')).toHaveAccessibleName('Identifying speakers — 50%');
    await answer(pending, 'diarizeSource', diarized);
    expect(screen.getByText('Speakers identified: 2.')).toBeVisible();
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it('cancel sends cancel_transcription once; cancelled shows the Transcribe button and no toast', async () => {
    const { fake, pending } = host();
    const toasts = vi.spyOn(toast, 'showToast');
    store.useEditor.setState({ load: 'empty', source: { source_id: 4 } as store.EditorState['source'] });
    render(<><TranscriptionBar /><EmptyTranscript /></>);
    const done = transcribe(4);
    await vi.waitFor(() => expect(sent(fake, 'transcribe')).toHaveLength(1), { timeout: 15_000 });
    expect(screen.queryByRole('button', { name: 'Transcribe' })).toBeNull();
    act(() => {
      screen.getByRole('button', { name: 'Cancel' }).click();
      cancelTranscription();
    });
    expect(fake.invokesOf('cancel_transcription')).toHaveLength(1);
    await answer(pending, 'transcribe', err('cancelled', 'transcription was cancelled'));
    expect(await done).toBe('cancelled');
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByRole('button', { name: 'Transcribe' })).toBeVisible();
    expect(toasts).not.toHaveBeenCalled();
    expect(reload).not.toHaveBeenCalled();
    expect(sent(fake, 'diarizeSource')).toEqual([]);
  });

  it('a cancelled speakers pass shows idle and no toast', async () => {
    const { fake, pending } = host({ transcribe: transcribed });
    const toasts = vi.spyOn(toast, 'showToast');
    render(<><SpeakersLine /><TranscribeNotices /></>);
    await transcribe(4);
    await vi.waitFor(() => expect(sent(fake, 'diarizeSource')).toHaveLength(1), { timeout: 15_000 });
    act(() => screen.getByRole('button', { name: 'Cancel' }).click());
    expect(sent(fake, 'cancelScan').map((r) => (r as unknown as { scan: string }).scan)).toEqual(['diarize']);
    await answer(pending, 'cancelScan', ok({ kind: 'ack' }));
    await answer(pending, 'diarizeSource', err('cancelled', 'speaker identification was cancelled'));
    expect(useTranscription.getState().speakers).toEqual({ running: false });
    expect(document.body).toHaveTextContent('');
    expect(toasts).not.toHaveBeenCalled();
  });

  it('a failed speakers pass keeps the words and says once that speakers are not available', async () => {
    const { fake, pending } = host({ transcribe: transcribed });
    render(<TranscribeNotices />);
    await transcribe(4);
    await answer(pending, 'diarizeSource', err('transcription_unavailable', 'the speech library cannot identify speakers'));
    expect(screen.getAllByText(/Speakers are not available/)).toHaveLength(1);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(sent(fake, 'transcribe')).toHaveLength(1);
  });

  it('languageNotCovered warns, naming the language and the suggested model, and changes nothing', async () => {
    host({ transcribe: ok({ kind: 'languageNotCovered', detected_language: 'sv', model_id: 'cohere-transcribe', suggested_model_id: 'large-v3' }) });
    render(<TranscribeNotices />);
    expect(await transcribe(4)).toBe('notCovered');
    expect(screen.getByRole('alert')).toHaveTextContent(
      'This recording seems to be in Swedish, which Cohere Transcribe does not cover. Whisper large v3 covers it.',
    );
    act(() => screen.getByRole('button', { name: 'Use Whisper large v3' }).click());
    expect(useModels.getState()).toMatchObject({ pickerOpen: true, suggested: 'large-v3' });
    expect(reload).not.toHaveBeenCalled();
  });

  it('with no model present opens the picker and sends nothing', async () => {
    const { fake } = host();
    useModels.setState({ statuses: {}, selected: null });
    expect(await transcribe(4)).toBe('noModel');
    expect(useModels.getState().pickerOpen).toBe(true);
    expect(fake.invokesOf('ipc')).toEqual([]);
  });
});
