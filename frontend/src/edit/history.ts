// Optimistic edits: the page's local history {timeline, corrections, undo
// list, redo list}. An edit is predicted on the local timeline and drawn at
// once, pushed on the undo list, and only then sent; the engine's answer
// confirms it (its clip ids replace the provisional ones) or rolls it back.
// Requests leave one at a time through the queue, each built when the one
// before has settled, so the engine sees the edits in the order they were made.
import { create } from 'zustand';
import { type RequestResult, request } from '../bridge/requests';
import type { EditCommand, EditOrigin, OpName } from '../bridge/wire/requests';
import { type WireRange, readClip, readList, readWordTiming } from '../editor/records';
import { type Word, onTranscriptLoaded, replyOf, resultText, useEditor } from '../editor/store';
import { i18n } from '../i18n';
import { showToast } from '../ui/Toast';
import { EditQueue } from './queue';
import { type Rational, fromWire, max, rational } from './rational';
import { coverageOf, wordCut, wordsMeeting } from './status';
import {
  type Clip, type EditContext, type Range, type SourceWord, ProvisionalIds, WordTimes, clipFromView, clipView, crossfadeBirth,
  changedSpans, kDefaultCrossfade, predictRestoreStrike, predictToggleStrike, sameMaterial,
} from './timeline';

export interface EditEntry {
  key: number;
  before: Clip[];
  after: Clip[];
  // The provisional ids the prediction handed out, in order.
  provisional: number[];
  nudge?: boolean;
  // The engine refused it: a queued undo or redo of it is not sent.
  refused?: boolean;
}

interface HistoryState {
  timeline: Clip[];
  corrections: ReadonlyMap<number, string>;
  undo: EditEntry[];
  redo: EditEntry[];
}

export const useHistory = create<HistoryState>(() => ({ timeline: [], corrections: new Map(), undo: [], redo: [] }));

export const kRejectedLine = '[edit] core rejected the edit — rolling back';

const queue = new EditQueue();
let ids = new ProvisionalIds();
let nextKey = 1;
// Bumped by every local change of the timeline (an edit, an undo, a redo), so
// an answer can tell whether a newer change was made meanwhile.
let changes = 0;
let sourceWords: SourceWord[] = [];
let wordTimes = new WordTimes([]);
let crossfade: Rational = kDefaultCrossfade;
let wordTimesStale = false;
// Bumped when the history starts afresh (another project, a reload): an
// answer to a request of an earlier history changes nothing.
let epoch = 0;

export function editQueue(): EditQueue {
  return queue;
}

// The crossfade a new cut is born with (the project's setting).
export function setCrossfade(duration: Rational): void {
  crossfade = duration;
}

function context(): EditContext {
  const { source } = useEditor.getState();
  let duration = rational(0);
  for (const clip of useHistory.getState().timeline) duration = max(duration, clip.out);
  if (source?.duration_micros) duration = max(duration, rational(source.duration_micros, 1_000_000));
  return { words: sourceWords, times: wordTimes, duration, birth: crossfadeBirth(crossfade) };
}

// ---- Drawing ------------------------------------------------------------------

// The timeline becomes the page's: the clips' views and the words' cut state,
// worked out again for the words that meet `dirty` (null when the material
// cannot differ at all).
function show(timeline: Clip[], dirty: readonly Range[] | null): void {
  useHistory.setState({ timeline });
  const state = useEditor.getState();
  const patch: Partial<ReturnType<typeof useEditor.getState>> = { clips: timeline.map(clipView) };
  if (dirty !== null && sourceWords.length === state.words.length) {
    const coverage = coverageOf(timeline);
    const duration = context().duration;
    const indices = wordsMeeting(wordTimes, dirty);
    let words: Word[] | null = null;
    for (const i of indices) {
      const word = state.words[i]!;
      const cut = wordCut(sourceWords[i]!, coverage, duration);
      if (cut.status === word.status && cut.cutKind === word.cutKind) continue;
      words ??= [...state.words];
      const next: Word = { ...word, status: cut.status };
      if (cut.cutKind) next.cutKind = cut.cutKind;
      else delete next.cutKind;
      words[i] = next;
    }
    if (words) patch.words = words;
    wordTimesStale = true;
  }
  useEditor.setState(patch);
}

// A timeline put back or from the engine: drawn again only where it differs.
function showChanged(timeline: Clip[]): void {
  const now = useHistory.getState().timeline;
  show(timeline, sameMaterial(timeline, now) ? null : changedSpans(now, timeline));
}

function readTimeline(clips: readonly unknown[]): Clip[] {
  return readList('clip', clips, readClip).map(clipFromView);
}

// ---- Loading -------------------------------------------------------------------

// A (re)load of the transcript starts a fresh history over its timeline.
export function adoptLoaded(): void {
  const state = useEditor.getState();
  sourceWords = state.words.map((w) => ({ id: w.id, start: fromWire(w.source.start), end: fromWire(w.source.end) }));
  wordTimes = new WordTimes(sourceWords);
  ids = new ProvisionalIds();
  changes++;
  epoch++;
  wordTimesStale = false;
  useHistory.setState({ timeline: state.clips.map(clipFromView), corrections: new Map(), undo: [], redo: [] });
}

export function resetHistory(): void {
  sourceWords = [];
  wordTimes = new WordTimes([]);
  ids = new ProvisionalIds();
  changes++;
  epoch++;
  useHistory.setState({ timeline: [], corrections: new Map(), undo: [], redo: [] });
}

// ---- Answers --------------------------------------------------------------------

function replaceIds(clips: Clip[], map: ReadonlyMap<number, number>): Clip[] {
  if (map.size === 0) return clips;
  return clips.map((c) => (map.has(c.id) ? { ...c, id: map.get(c.id)! } : c));
}

// Every state that names a provisional id names the engine's id instead.
function adoptIds(map: ReadonlyMap<number, number>): void {
  if (map.size === 0) return;
  const swap = (e: EditEntry) => {
    e.before = replaceIds(e.before, map);
    e.after = replaceIds(e.after, map);
  };
  const { undo, redo, timeline } = useHistory.getState();
  undo.forEach(swap);
  redo.forEach(swap);
  show(replaceIds(timeline, map), null);
}

// The engine's timeline, fetched in the queue's turn, applied when no newer
// change was made meanwhile.
function resync(entry: EditEntry | null): void {
  const at = changes;
  queue.push(async () => {
    if (at !== changes) return;
    const result = await request('getTimeline', {});
    const reply = replyOf(result, 'timeline');
    if (!reply) {
      console.warn(`[edit] the timeline could not be read again: ${resultText(result)}`);
      return;
    }
    if (at !== changes) return;
    const timeline = readTimeline(reply.clips);
    if (entry) entry.after = timeline;
    showChanged(timeline);
  });
}

function rejected(entry: EditEntry, result: RequestResult<OpName>, at: number): void {
  console.warn(kRejectedLine);
  entry.refused = true;
  const { undo, redo } = useHistory.getState();
  const newest = undo[undo.length - 1] === entry && at === changes;
  useHistory.setState({ undo: undo.filter((e) => e !== entry), redo: redo.filter((e) => e !== entry) });
  if (newest) {
    changes++;
    showChanged(entry.before);
  } else {
    resync(null);
  }
  showToast(i18n.t('editor.rejected', { message: resultText(result) }), 'error');
}

function settled(entry: EditEntry, result: RequestResult<'toggleStrikeWords' | 'restoreStrikeWords' | 'applyCommand'>, at: number): void {
  const reply = replyOf(result, 'applied');
  if (!reply) {
    rejected(entry, result, at);
    return;
  }
  if (reply.timeline) {
    const map = new Map<number, number>();
    entry.provisional.forEach((id, k) => {
      const real = reply.timeline!.clipIds[k];
      if (real !== undefined) map.set(id, real);
    });
    adoptIds(map);
    const timeline = readTimeline(reply.timeline.clips);
    entry.after = timeline;
    if (at === changes) showChanged(timeline);
    return;
  }
  if (at === changes) resync(entry);
}

// ---- Edits ------------------------------------------------------------------------

function selectedWords(wordIds: readonly number[]): SourceWord[] {
  const { wordIndex } = useEditor.getState();
  return wordIds.flatMap((id) => {
    const i = wordIndex.get(id);
    return i === undefined || !sourceWords[i] ? [] : [sourceWords[i]!];
  });
}

// Strikes the words, or restores them when every one of them is cut.
export function strikeWords(wordIds: readonly number[]): void {
  const words = selectedWords(wordIds);
  if (words.length === 0) return;
  const { words: views, wordIndex } = useEditor.getState();
  const allCut = wordIds.every((id) => views[wordIndex.get(id) ?? -1]?.status === 'cut');
  const op = allCut ? 'restoreStrikeWords' : 'toggleStrikeWords';
  const before = useHistory.getState().timeline;
  const predict = allCut ? predictRestoreStrike : predictToggleStrike;
  const { clips: after, dirty } = predict(before, words, context(), ids);
  const entry: EditEntry = { key: nextKey++, before, after, provisional: ids.take() };
  const at = ++changes;
  useHistory.setState((s) => ({ undo: [...s.undo, entry], redo: [] }));
  show(after, dirty);
  const sent = [...wordIds];
  const mine = epoch;
  queue.push(async () => {
    const result = await request(op, { words: sent, origin: 'text' });
    if (mine === epoch) settled(entry, result, at);
  });
}

// An edit command of another screen (a clip's zoom), predicted by `predict`
// on the local timeline, then sent with applyCommand in the queue's turn; a
// refusal rolls it back like a strike's.
export function applyEdit(command: EditCommand, predict: (clips: Clip[]) => Clip[], origin: EditOrigin = 'timeline'): void {
  const before = useHistory.getState().timeline;
  const after = predict(before);
  const entry: EditEntry = { key: nextKey++, before, after, provisional: [] };
  const at = ++changes;
  useHistory.setState((s) => ({ undo: [...s.undo, entry], redo: [] }));
  show(after, null);
  const mine = epoch;
  queue.push(async () => {
    const result = await request('applyCommand', { command, origin });
    if (mine === epoch) settled(entry, result, at);
  });
}

// The strike key: the selection, else the word at the caret.
export function strikeSelection(): void {
  const state = useEditor.getState();
  const range = state.anchor !== null && state.caret !== null
    ? { from: Math.min(state.anchor, state.caret), to: Math.max(state.anchor, state.caret) }
    : state.caret !== null ? { from: state.caret, to: state.caret } : null;
  if (!range) return;
  strikeWords(state.words.slice(range.from, range.to + 1).map((w) => w.id));
}

// Every edit made so far has been sent and answered (before the project closes).
export function editsSettled(): Promise<void> {
  return queue.whenIdle();
}

// Undo and redo move the newest entry between the lists and put back its
// state at once; the engine then does the same, and its timeline is fetched.
function step(backwards: boolean): void {
  const { undo, redo } = useHistory.getState();
  const from = backwards ? undo : redo;
  const entry = from[from.length - 1];
  if (!entry) return;
  const rest = from.slice(0, -1);
  useHistory.setState(backwards ? { undo: rest, redo: [...redo, entry] } : { undo: [...undo, entry], redo: rest });
  const at = ++changes;
  showChanged(backwards ? entry.before : entry.after);
  const op = backwards ? 'undo' : 'redo';
  const mine = epoch;
  queue.push(async () => {
    // An edit the engine refused is not on its lists: nothing to undo or redo.
    if (entry.refused || mine !== epoch) return;
    const result = await request(op, {});
    if (mine !== epoch) return;
    if (replyOf(result, 'undoRedo')) {
      if (at === changes) resync(null);
      return;
    }
    console.warn(`[edit] ${op} failed: ${resultText(result)}`);
    const now = useHistory.getState();
    if (backwards) useHistory.setState({ undo: [...now.undo, entry], redo: now.redo.filter((e) => e !== entry) });
    else useHistory.setState({ redo: [...now.redo, entry], undo: now.undo.filter((e) => e !== entry) });
    resync(null);
    showToast(i18n.t('editor.rejected', { message: resultText(result) }), 'error');
  });
}

export const undoEdit = () => step(true);
export const redoEdit = () => step(false);

// ---- Programme times of the words ---------------------------------------------------

const sameRange = (a: WireRange, b: WireRange | null) =>
  b !== null && a.start.num === b.start.num && a.start.den === b.start.den && a.end.num === b.end.num && a.end.den === b.end.den;

// Once the queue is idle after changes, the words' programme times are read
// again (the reader's time codes and the playhead use them).
queue.onIdle(() => {
  if (!wordTimesStale) return;
  wordTimesStale = false;
  const at = changes;
  queue.push(async () => {
    const result = await request('getWordTimeline', {});
    const reply = replyOf(result, 'wordTimeline');
    if (!reply || at !== changes) return;
    const byId = new Map(readList('word timing', reply.words, readWordTiming).map((t) => [t.id, t.output]));
    const words = useEditor.getState().words.map((w) => {
      const output = byId.get(w.id);
      return output && !sameRange(output, w.output) ? { ...w, output } : w;
    });
    useEditor.setState({ words });
  });
});

onTranscriptLoaded(() => adoptLoaded());
