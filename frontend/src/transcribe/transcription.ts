// Transcribing the open project's source on this machine, and identifying its
// speakers in a second pass: the requests, their bars, cancelling, and the
// notices they leave.
import { create } from 'zustand';
import { onAppEvent } from '../app/appEvents';
import { type Failure, failed, failureText } from '../app/project';
import { subscribe } from '../bridge/events';
import { reloadTranscript } from '../editor/store';
import { request } from '../bridge/requests';
import { cancelTranscription as cancelTranscriptionCommand } from '../bridge/shell';
import type { EngineEvent } from '../bridge/wire/events';
import type { LanguageNotCoveredReply } from '../bridge/wire/replies';
import { flags } from '../flags';
import { i18n } from '../i18n';
import { formatLanguage } from '../i18n/format';
import { isPresent, modelName, openPicker, useModels } from '../models/models';
import { showToast } from '../ui/Toast';
import { type TranscribeInput, diarizeFields, transcribeFields } from './request';

export type Job = { running: false } | { running: true; fraction: number; cancelling: boolean };

export type SpeakersNotice = { kind: 'identified'; count: number } | { kind: 'unavailable'; reason: string };

interface TranscriptionState {
  transcription: Job;
  speakers: Job;
  speakerCount: number | null; // the user's choice; null: automatic
  coverage: LanguageNotCoveredReply | null;
  speakersNotice: SpeakersNotice | null;
}

type JobName = 'transcription' | 'speakers';

const kIdle: Job = { running: false };

const kInitial: TranscriptionState = {
  transcription: kIdle, speakers: kIdle, speakerCount: null, coverage: null, speakersNotice: null,
};

export const useTranscription = create<TranscriptionState>(() => kInitial);

// For tests: the state of a fresh page.
export function resetTranscription(): void {
  useTranscription.setState(kInitial);
}

export function setSpeakerCount(count: number | null): void {
  useTranscription.setState({ speakerCount: count });
}

// The job's bar follows its progress events while the request runs; it goes
// when the request has answered.
async function withProgress<T>(job: JobName, fractionOf: (event: EngineEvent) => number | null, run: () => Promise<T>): Promise<T> {
  useTranscription.setState({ [job]: { running: true, fraction: 0, cancelling: false } });
  const stop = subscribe((event) => {
    const fraction = fractionOf(event);
    if (fraction === null) return;
    useTranscription.setState((s) => {
      const current = s[job];
      return current.running ? { [job]: { ...current, fraction } } : s;
    });
  });
  try {
    return await run();
  } finally {
    stop();
    useTranscription.setState({ [job]: kIdle });
  }
}

// A cancelled job answers this code; it returns to idle without an error.
function cancelled(failure: Failure): boolean {
  return 'error' in failure && failure.error.code === 'cancelled';
}

// The project's language, or null when it has none (or cannot be read).
async function projectLanguage(): Promise<string | null> {
  const result = await request('getProjectSettings', {});
  if (result.status !== 'ok' || result.reply.kind !== 'projectSettings') return null;
  const language: unknown = result.reply.project_language;
  if (typeof language === 'string') return language;
  const code = (language as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code : null;
}

export function coverageText(reply: LanguageNotCoveredReply): string {
  const text = i18n.t('transcribe.notCovered', {
    language: formatLanguage(reply.detected_language),
    model: modelName(reply.model_id),
  });
  const suggestion = reply.suggested_model_id
    ? i18n.t('transcribe.suggestion', { model: modelName(reply.suggested_model_id) })
    : i18n.t('transcribe.noSuggestion');
  return `${text} ${suggestion}`;
}

export type TranscribeOutcome = 'transcribed' | 'notCovered' | 'cancelled' | 'failed' | 'noModel' | 'busy';

// Transcribes with the chosen model; with none present the picker opens instead.
export async function transcribe(sourceId: number): Promise<TranscribeOutcome> {
  const { selected, dir } = useModels.getState();
  if (selected === null || dir === null || !isPresent(selected)) {
    openPicker();
    return 'noModel';
  }
  const state = useTranscription.getState();
  if (state.transcription.running || state.speakers.running) return 'busy';
  useTranscription.setState({ coverage: null, speakersNotice: null });
  const input: TranscribeInput = {
    sourceId, modelId: selected, modelsDir: dir, speakerCount: state.speakerCount, language: null,
  };
  const result = await withProgress(
    'transcription',
    (event) => (event.event === 'transcriptionProgress' ? event.fraction : null),
    async () => {
      input.language = await projectLanguage();
      const answer = await request('transcribe', transcribeFields(input, flags));
      // The bar stays until the reader has the words.
      if (answer.status === 'ok' && answer.reply.kind === 'transcribed') await reloadTranscript();
      return answer;
    },
  );
  if (result.status !== 'ok') {
    const step = failed(result);
    if (step.ok || cancelled(step.failure)) return 'cancelled';
    showToast(failureText(step.failure), 'error');
    return 'failed';
  }
  if (result.reply.kind === 'languageNotCovered') {
    // Nothing in the project changed.
    if (flags.VITE_VELLUMCAST_COVERAGE_WARNING) useTranscription.setState({ coverage: result.reply });
    else showToast(coverageText(result.reply), 'error');
    return 'notCovered';
  }
  if (result.reply.kind !== 'transcribed') return 'failed';
  if (flags.VITE_VELLUMCAST_TWO_PASS_SPEAKERS && result.reply.word_count > 0) void identifySpeakers(input);
  return 'transcribed';
}

export type SpeakersOutcome = 'identified' | 'cancelled' | 'unavailable';

// The second pass. A failure keeps the words and says, once, that speakers
// are not available; a cancel returns to idle.
export async function identifySpeakers(input: TranscribeInput): Promise<SpeakersOutcome> {
  const result = await withProgress(
    'speakers',
    (event) => (event.event === 'scanProgress' && event.scan === 'diarize' ? event.fraction : null),
    () => request('diarizeSource', diarizeFields(input, flags)),
  );
  if (result.status === 'ok' && result.reply.kind === 'diarized') {
    useTranscription.setState({ speakersNotice: { kind: 'identified', count: result.reply.speaker_count } });
    await reloadTranscript();
    return 'identified';
  }
  const step = failed(result);
  if (step.ok || cancelled(step.failure)) return 'cancelled';
  useTranscription.setState({ speakersNotice: { kind: 'unavailable', reason: failureText(step.failure) } });
  return 'unavailable';
}

function markCancelling(job: JobName): boolean {
  const current = useTranscription.getState()[job];
  if (!current.running || current.cancelling) return false;
  useTranscription.setState({ [job]: { ...current, cancelling: true } });
  return true;
}

// Sent once however often it is pressed.
export function cancelTranscription(): void {
  if (!markCancelling('transcription')) return;
  cancelTranscriptionCommand().catch((error: unknown) => {
    console.warn(`[transcribe] cancel_transcription failed: ${String(error)}`);
  });
}

export function cancelSpeakers(): void {
  if (!markCancelling('speakers')) return;
  void request('cancelScan', { scan: 'diarize' }).then((result) => {
    if (result.status !== 'ok') console.warn(`[transcribe] cancelScan failed: ${JSON.stringify(result)}`);
  });
}

export function dismissNotices(): void {
  useTranscription.setState({ coverage: null, speakersNotice: null });
}

// A new recording is transcribed by itself: users expect its words without
// another step. A re-import of the same file, or one without sound, is not.
export function transcribeAfterImport(): () => void {
  return onAppEvent('imported', (reply) => {
    if (!reply.is_noop && reply.has_audio) void transcribe(reply.source_id);
  });
}
