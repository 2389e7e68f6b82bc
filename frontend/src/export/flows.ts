// The export flows as the menu, its keys and the native menu start them:
// a save dialog in the remembered folder, the request the project's
// settings make, then a toast or the error. Video and audio exports drive
// the export status while they run.
import { create } from 'zustand';
import { type DialogKey, chooseFileToSave } from '../app/files';
import { fileName, useProject } from '../app/project';
import { useVoiceTrack } from '../audio/voiceTrack';
import { writeClipboardText } from '../bridge/host';
import { type RequestResult, request } from '../bridge/requests';
import { isObject } from '../bridge/wire/json';
import { kUnexpectedResponse } from '../bridge/wire/envelope';
import type { ReplyKind, ReplyMap } from '../bridge/wire/replies';
import type { OpName } from '../bridge/wire/requests';
import { useEditor } from '../editor/store';
import { flags } from '../flags';
import { i18n } from '../i18n';
import { errorText } from '../i18n/errorText';
import { showToast } from '../ui/Toast';
import { audioFields, chaptersPath, exportAllPaths, videoFields } from './requests';
import { type ExportSettings, readExportSettings } from './settings';
import { exportBegun } from './status';

export const kUnexpectedExport = 'unexpected export response';
export const kYoutubeMinChapters = 3;

export type ExportOutcome = { ok: true; path: string | null } | { ok: false; message: string };

// The reply's path when it is of its kind; otherwise what went wrong. An ok
// reply of another kind reaches here as the page's unexpected_response.
export function exportOutcome<O extends OpName, K extends ReplyKind>(
  result: RequestResult<O>, kind: K, pathOf: (reply: ReplyMap[K]) => string | null,
): ExportOutcome {
  if (result.status === 'ok' && result.reply.kind === kind) return { ok: true, path: pathOf(result.reply as ReplyMap[K]) };
  if (result.status === 'transport') return { ok: false, message: result.reason };
  if (result.status === 'err' && result.error.code !== kUnexpectedResponse) return { ok: false, message: errorText(result.error) };
  return { ok: false, message: kUnexpectedExport };
}

const t = (key: string, options?: Record<string, unknown>) => i18n.t(`export.${key}`, options);

function told(outcome: ExportOutcome): void {
  if (!outcome.ok) showToast(outcome.message, 'error');
  else if (outcome.path) showToast(t('done', { file: fileName(outcome.path) }));
}

// Keeps the export status while a video or audio export runs.
async function tracked<T>(run: () => Promise<T>): Promise<T> {
  const ended = exportBegun();
  try {
    return await run();
  } finally {
    ended();
  }
}

const projectName = () => useProject.getState().project?.name ?? 'Export';

function save(key: DialogKey, name: string, extensions: string[]): Promise<string | null> {
  return chooseFileToSave(key, name, { title: t(`${key}Title`), filters: [{ name: t(`${key}Files`), extensions }] })
    .catch((error: unknown) => {
      showToast(String(error), 'error');
      return null;
    });
}

interface Context {
  sourceId: number;
  audioTrack: number | null;
  settings: ExportSettings;
}

// What a programme export needs besides its path; null once the reason shows.
async function context(): Promise<Context | null> {
  const sourceId = useEditor.getState().source?.source_id ?? null;
  if (sourceId === null) {
    showToast(t('noSource'), 'error');
    return null;
  }
  const settings = await readExportSettings();
  if (typeof settings === 'string') {
    showToast(settings, 'error');
    return null;
  }
  return { sourceId, audioTrack: useVoiceTrack.getState().voiceTrack, settings };
}

function videoRequest(c: Context, outputPath: string, clipId: number | null = null): Promise<ExportOutcome> {
  const fields = videoFields(c.settings, { sourceId: c.sourceId, outputPath, audioTrack: c.audioTrack }, clipId);
  return tracked(async () => exportOutcome(await request('exportVideo', fields), 'exportedVideo', (r) => r.path));
}

// ---- The highlight -------------------------------------------------------------------

// The highlight's clip id, or null when the project has none.
export async function highlightId(): Promise<number | null> {
  const result = await request('getClip', {});
  const clip = result.status === 'ok' && result.reply.kind === 'clip' ? result.reply.clip : null;
  return isObject(clip) && typeof clip.id === 'number' ? clip.id : null;
}

// ---- The flows -----------------------------------------------------------------------

export async function exportVideo(): Promise<void> {
  const path = await save('exportVideo', `${projectName()}.mp4`, ['mp4']);
  const c = path && (await context());
  if (path && c) told(await videoRequest(c, path));
}

export async function exportHighlights(): Promise<void> {
  const clipId = await highlightId();
  if (clipId === null) {
    showToast(t('noHighlight'), 'error');
    return;
  }
  const path = await save('exportVideo', `${projectName()} highlight.mp4`, ['mp4']);
  const c = path && (await context());
  if (path && c) told(await videoRequest(c, path, clipId));
}

export async function exportAudio(format: 'mp3' | 'wav'): Promise<void> {
  const path = await save('exportAudio', `${projectName()}.${format}`, ['mp3', 'wav']);
  const c = path && (await context());
  if (!path || !c) return;
  const fields = audioFields(c.settings, { sourceId: c.sourceId, outputPath: path, audioTrack: c.audioTrack });
  told(await tracked(async () => exportOutcome(await request('exportAudio', fields), 'exported', (r) => r.path)));
}

function captionsRequest(outputPath: string): Promise<ExportOutcome> {
  return request('exportCaptions', { format: 'srt', output_path: outputPath, punctuation_cues: true })
    .then((result) => exportOutcome(result, 'exportedCaptions', (r) => r.path));
}

function chaptersRequest(outputPath: string): Promise<ExportOutcome> {
  return request('exportChapters', { output_path: outputPath })
    .then((result) => exportOutcome(result, 'exportedChapters', (r) => r.path));
}

export async function exportCaptions(): Promise<void> {
  const path = await save('exportCaptions', `${projectName()}.srt`, ['srt']);
  if (path) told(await captionsRequest(path));
}

export async function exportTimeline(): Promise<void> {
  const path = await save('exportTimeline', 'export.fcpxml', ['fcpxml']);
  if (!path) return;
  const result = await request('exportTimeline', { format: 'fcpxml', output_path: path, include_captions: true, punctuation_cues: true });
  told(exportOutcome(result, 'exportedTimeline', (r) => r.path));
}

export async function exportChapters(): Promise<void> {
  const path = await save('exportChapters', 'chapters.txt', ['txt']);
  if (path) told(await chaptersRequest(chaptersPath(path)));
}

export async function copyYoutubeChapters(): Promise<void> {
  const result = await request('getYoutubeChapters', {});
  const reply = result.status === 'ok' && result.reply.kind === 'youtubeChapters' ? result.reply : null;
  if (!reply) {
    told(exportOutcome(result, 'youtubeChapters', () => null));
    return;
  }
  if (reply.chapter_count < kYoutubeMinChapters) {
    showToast(t('youtubeTooFew'), 'error');
    return;
  }
  try {
    await writeClipboardText(reply.text);
    showToast(t('chaptersCopied'));
  } catch (error) {
    showToast(String(error), 'error');
  }
}

// ---- Export All ----------------------------------------------------------------------

export type ArtefactKind = 'video' | 'captions' | 'chapters' | 'description';
export type ArtefactState =
  | { status: 'running' }
  | { status: 'done'; path: string }
  | { status: 'skipped' }
  | { status: 'error'; message: string };
export interface Artefact {
  kind: ArtefactKind;
  path: string;
  state: ArtefactState;
}

export const useExportDialogs = create<{ audioFormat: boolean; all: Artefact[] | null }>(() => ({ audioFormat: false, all: null }));

export function openAudioFormat(open = true): void {
  useExportDialogs.setState({ audioFormat: open });
}

export function closeExportAll(): void {
  useExportDialogs.setState({ all: null });
}

function artefactDone(kind: ArtefactKind, outcome: ExportOutcome): void {
  const state: ArtefactState = !outcome.ok
    ? { status: 'error', message: outcome.message }
    : outcome.path === null ? { status: 'skipped' } : { status: 'done', path: outcome.path };
  useExportDialogs.setState((s) => ({ all: s.all?.map((a) => (a.kind === kind ? { ...a, state } : a)) ?? null }));
}

export async function exportAll(): Promise<void> {
  const chosen = await save('exportAll', 'Export.mp4', ['mp4']);
  const c = chosen && (await context());
  if (!chosen || !c) return;
  const paths = exportAllPaths(chosen);
  const runs: [ArtefactKind, () => Promise<ExportOutcome>][] = [
    ['video', () => videoRequest(c, paths.video)],
    ['captions', () => captionsRequest(paths.captions)],
    ['chapters', () => chaptersRequest(paths.chapters)],
  ];
  if (flags.VITE_VELLUMCAST_TUTORIAL_STEPS) {
    runs.push(['description', async () => exportOutcome(
      await request('exportDescription', { output_path: paths.description }), 'exportedDescription', (r) => r.path)]);
  }
  useExportDialogs.setState({ all: runs.map(([kind]) => ({ kind, path: paths[kind], state: { status: 'running' } })) });
  await Promise.all(runs.map(async ([kind, run]) => artefactDone(kind, await run())));
}
