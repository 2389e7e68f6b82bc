// The project's annotations as the cards show them: the chapters, the labels
// and the one highlight (the export range), read from the engine and changed
// through the edit queue. A change shows in the lists at once; the lists are
// read again after its reply, and after every stateChanged (an undo or redo).
import { create } from 'zustand';
import { type RequestResult, request } from '../../bridge/requests';
import { isObject } from '../../bridge/wire/json';
import type { EditCommand, OpName, OpRequests } from '../../bridge/wire/requests';
import { annotationEdit, editQueue } from '../../edit/history';
import { i18n } from '../../i18n';
import { showToast } from '../../ui/Toast';
import { readList } from '../records';
import { replyOf, resultText, useEditor } from '../store';

export interface Chapter {
  id: number;
  wordId: number;
  title: string;
  // Programme seconds.
  time: number;
  orphaned: boolean;
}

export interface Ranged {
  id: number;
  startWordId: number;
  endWordId: number;
  title: string;
  start: number;
  end: number;
  orphaned: boolean;
}

export interface Label extends Ranged {
  note: string | null;
}

export interface AnnotationState {
  chapters: Chapter[];
  labels: Label[];
  highlight: Ranged | null;
}

const empty = (): AnnotationState => ({ chapters: [], labels: [], highlight: null });

export const useAnnotations = create<AnnotationState>(empty);

export function resetAnnotations(): void {
  useAnnotations.setState(empty(), true);
  queued = null;
}

// ---- Reading ------------------------------------------------------------------------

const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);

function secondsOf(value: Record<string, unknown>, num: string, den: string): number | null {
  const n = value[num];
  const d = value[den];
  return isInt(n) && isInt(d) && d > 0 ? n / d : null;
}

export function readChapter(value: unknown): Chapter | null {
  if (!isObject(value) || !isInt(value.id) || !isInt(value.word_id) || typeof value.title !== 'string') return null;
  const time = secondsOf(value, 'output_num', 'output_den');
  if (time === null) return null;
  return { id: value.id, wordId: value.word_id, title: value.title, time, orphaned: value.orphaned === true };
}

export function readRanged(value: unknown): Ranged | null {
  if (!isObject(value) || !isInt(value.id) || typeof value.title !== 'string') return null;
  if (!isInt(value.start_word_id) || !isInt(value.end_word_id)) return null;
  const start = secondsOf(value, 'output_start_num', 'output_start_den');
  const end = secondsOf(value, 'output_end_num', 'output_end_den');
  if (start === null || end === null) return null;
  return {
    id: value.id, startWordId: value.start_word_id, endWordId: value.end_word_id, title: value.title, start, end,
    orphaned: value.orphaned === true,
  };
}

export function readLabel(value: unknown): Label | null {
  const ranged = readRanged(value);
  if (!ranged || !isObject(value)) return null;
  return { ...ranged, note: typeof value.note === 'string' ? value.note : null };
}

// Each list with the request that reads it and how its reply becomes the state.
const kReads = {
  chapters: async (): Promise<Partial<AnnotationState> | null> => {
    const result = await request('getChapters', {});
    const reply = replyOf(result, 'chapters');
    return reply ? { chapters: readList('chapter', reply.chapters, readChapter) } : failedRead('chapters', result);
  },
  labels: async (): Promise<Partial<AnnotationState> | null> => {
    const result = await request('getLabels', {});
    const reply = replyOf(result, 'labels');
    return reply ? { labels: readList('label', reply.labels, readLabel) } : failedRead('labels', result);
  },
  highlight: async (): Promise<Partial<AnnotationState> | null> => {
    const result = await request('getClip', {});
    const reply = replyOf(result, 'clip');
    return reply ? { highlight: reply.clip === null ? null : readRanged(reply.clip) } : failedRead('highlight', result);
  },
} as const;

export type AnnotationKind = keyof typeof kReads;
export const kAnnotationKinds = Object.keys(kReads) as AnnotationKind[];

function failedRead(what: string, result: RequestResult<OpName>): null {
  console.warn(`[cards] the ${what} could not be read: ${resultText(result)}`);
  return null;
}

// The lists a queued read will read, while it waits for its turn.
let queued: { kinds: Set<AnnotationKind>; done: Promise<void> } | null = null;
// Annotation edits sent and not yet answered: a read meanwhile would show the
// lists without them, so it is left for the read that follows their reply.
let unanswered = 0;

// Reads the lists again in the queue's turn, so that they show every edit
// sent before; reads asked for while one waits join it. A list that cannot be
// read keeps what it shows.
export function rereadAnnotations(kinds: readonly AnnotationKind[] = kAnnotationKinds): Promise<void> {
  if (queued) {
    kinds.forEach((kind) => queued!.kinds.add(kind));
    return queued.done;
  }
  let resolve!: () => void;
  const entry = { kinds: new Set(kinds), done: new Promise<void>((r) => (resolve = r)) };
  // Set before the push: an idle queue starts the job at once.
  queued = entry;
  editQueue().push(async () => {
    if (queued === entry) queued = null;
    const read = await Promise.all([...entry.kinds].map((kind) => kReads[kind]()));
    if (unanswered === 0) for (const patch of read) if (patch) useAnnotations.setState(patch);
    resolve();
  });
  return entry.done;
}

// Where a word starts or ends in the programme, in seconds (0 when unknown),
// for a row drawn before the engine places it.
export function wordOutput(wordId: number, edge: 'start' | 'end'): number {
  const { words, wordIndex } = useEditor.getState();
  const at = words[wordIndex.get(wordId) ?? -1]?.output?.[edge];
  return at ? at.num / at.den : 0;
}

// ---- Changing -----------------------------------------------------------------------

// An annotation edit: `show` draws it at once; its reply (of kind `took`)
// confirms it and the list is read again, a refusal puts the list back as it
// was and says why.
export async function editAnnotation<O extends OpName>(
  kind: AnnotationKind,
  op: O,
  fields: OpRequests[O],
  took: Parameters<typeof replyOf>[1],
  show: (state: AnnotationState) => Partial<AnnotationState>,
): Promise<boolean> {
  const before = useAnnotations.getState()[kind];
  useAnnotations.setState(show(useAnnotations.getState()));
  unanswered++;
  const result = await annotationEdit(() => request(op, fields), (r) => replyOf(r, took) !== null);
  unanswered--;
  const ok = replyOf(result, took) !== null;
  if (!ok) {
    console.warn(`[cards] ${op} was refused: ${resultText(result)}`);
    useAnnotations.setState({ [kind]: before } as Partial<AnnotationState>);
    showToast(i18n.t('editor.rejected', { message: resultText(result) }), 'error');
  }
  await rereadAnnotations([kind]);
  return ok;
}

// A command of the edit model on an annotation (a rename, a note, a delete).
export function applyAnnotationCommand(
  kind: AnnotationKind,
  command: EditCommand,
  show: (state: AnnotationState) => Partial<AnnotationState>,
): Promise<boolean> {
  return editAnnotation(kind, 'applyCommand', { command, origin: 'text' }, 'applied', show);
}

type ListKind = 'chapters' | 'labels';
type RowCommand = EditCommand & { id: number };
const rowsOf = (state: AnnotationState, kind: ListKind) => state[kind] as { id: number }[];

// A command that changes one row of a list (a rename, a note).
export function changeRow(kind: ListKind, command: RowCommand, patch: Partial<Chapter> | Partial<Label>): void {
  void applyAnnotationCommand(kind, command, (s) => ({
    [kind]: rowsOf(s, kind).map((row) => (row.id === command.id ? { ...row, ...patch } : row)),
  }));
}

// A command that deletes one row of a list.
export function removeRow(kind: ListKind, command: RowCommand): void {
  void applyAnnotationCommand(kind, command, (s) => ({ [kind]: rowsOf(s, kind).filter((row) => row.id !== command.id) }));
}

// Rows made here before the engine answers get negative ids, one lower each time.
let provisional = 0;
export function provisionalId(): number {
  return --provisional;
}
