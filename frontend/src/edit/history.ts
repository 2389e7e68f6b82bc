// Optimistic edits: the page's local history {timeline, corrections, undo
// list, redo list}. An edit is predicted on the local timeline and drawn at
// once, pushed on the undo list, and only then sent; the engine's answer
// confirms it (its clip ids replace the provisional ones) or rolls it back.
// Requests leave one at a time through the queue, each built when the one
// before has settled, so the engine sees the edits in the order they were made.
import { create } from 'zustand';
import { type RequestResult, request } from '../bridge/requests';
import type { EditCommand, EditOrigin, OpName, OpRequests } from '../bridge/wire/requests';
import { type WireRange, readClip, readList, readWordTiming } from '../editor/records';
import { readWordView } from '../editor/records';
import { type Word, onTranscriptLoaded, replyOf, resultText, useEditor } from '../editor/store';
import { i18n } from '../i18n';
import { showToast } from '../ui/Toast';
import { EditQueue } from './queue';
import { type Rational, fromWire, max, rational } from './rational';
import { coverageOf, wordCut, wordsMeeting } from './status';
import {
  type Clip, type EditContext, type Range, type SourceWord, type TimelineCommand, ProvisionalIds, WordTimes, clipFromView, clipView,
  commandWire, crossfadeBirth, changedSpans, kDefaultCrossfade, predictCommand, predictRestoreStrike, predictToggleStrike, sameMaterial,
} from './timeline';

export interface EditEntry {
  key: number;
  before: Clip[];
  after: Clip[];
  // The provisional ids the prediction handed out, in order.
  provisional: number[];
  nudge?: boolean;
  // A nudge's kind and clip: the repeats of a held key join its entry.
  nudgeKey?: string;
  // The engine refused it: a queued undo or redo of it is not sent.
  refused?: boolean;
}

// One word's display text before and after a correction.
export interface TextChange {
  word: number;
  previous: string;
  next: string;
}

export interface CorrectEntry extends TextChange {
  kind: 'correct';
  refused?: boolean;
}

// A Correct all pass: every word it changed.
export interface CorrectAllEntry {
  kind: 'correctAll';
  entries: TextChange[];
  refused?: boolean;
}

export type TextEntry = CorrectEntry | CorrectAllEntry;
export type UndoEntry = EditEntry | TextEntry;

const isTextEntry = (entry: UndoEntry): entry is TextEntry => 'kind' in entry;
const textChanges = (entry: TextEntry): TextChange[] => (entry.kind === 'correct' ? [entry] : entry.entries);

interface HistoryState {
  timeline: Clip[];
  // The corrected words the page knows of: word id → display text.
  corrections: ReadonlyMap<number, string>;
  undo: UndoEntry[];
  redo: UndoEntry[];
}

export const useHistory = create<HistoryState>(() => ({ timeline: [], corrections: new Map(), undo: [], redo: [] }));

export const kRejectedLine = '[edit] core rejected the edit — rolling back';
export const kCorrectAllRejectedLine = '[correctAll] core rejected the pass — rolling back';
export const kHeldNudgeRefusedLine = '[edit] core refused a held nudge — resyncing';

type EditOp = 'toggleStrikeWords' | 'restoreStrikeWords' | 'applyCommand' | 'nudgeCutEdge' | 'moveRange';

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
  forgetTexts(state.words);
  useHistory.setState({ timeline: state.clips.map(clipFromView), corrections: new Map(), undo: [], redo: [] });
}

export function resetHistory(): void {
  sourceWords = [];
  wordTimes = new WordTimes([]);
  ids = new ProvisionalIds();
  changes++;
  epoch++;
  forgetTexts([]);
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
  const swap = (e: UndoEntry) => {
    if (isTextEntry(e)) return;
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

function settled(entry: EditEntry, result: RequestResult<EditOp>, at: number, provisional = entry.provisional): void {
  const reply = replyOf(result, 'applied');
  if (!reply) {
    rejected(entry, result, at);
    return;
  }
  if (reply.timeline) {
    const map = new Map<number, number>();
    provisional.forEach((id, k) => {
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

// An edit the page does not predict still takes an undo step, so that undo
// and redo stay in step with the engine's own list: one that leaves the
// timeline as it is (a chapter, a label, the highlight), or a pass the engine
// works out itself (`changesTimeline`: struck fillers, silences, takes), whose
// timeline is fetched once it is made. The step is taken at once and the
// request sent in the queue's turn; when `took` says the engine made no step
// of it (a refusal, an import that placed nothing), the step is dropped again.
// The result is the request's.
export function annotationEdit<O extends OpName>(
  send: () => Promise<RequestResult<O>>,
  took: (result: RequestResult<O>) => boolean,
  changesTimeline = false,
): Promise<RequestResult<O>> {
  const timeline = useHistory.getState().timeline;
  const entry: EditEntry = { key: nextKey++, before: timeline, after: timeline, provisional: [] };
  useHistory.setState((s) => ({ undo: [...s.undo, entry], redo: [] }));
  const mine = epoch;
  return new Promise((resolve) => {
    queue.push(async () => {
      const result = await send();
      if (mine === epoch && !took(result)) {
        entry.refused = true;
        const { undo, redo } = useHistory.getState();
        useHistory.setState({ undo: undo.filter((e) => e !== entry), redo: redo.filter((e) => e !== entry) });
      } else if (mine === epoch && changesTimeline) {
        changes++;
        resync(entry);
      }
      resolve(result);
    });
  });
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
  if (isTextEntry(entry)) {
    stepTexts(entry, backwards);
    return;
  }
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
    stepFailed(entry, backwards, result);
    resync(null);
  });
}

// A correction's undo or redo puts its texts back at once, then asks the
// engine to do the same.
function stepTexts(entry: TextEntry, backwards: boolean): void {
  const changes = textChanges(entry);
  showTexts(changes.map((c) => [c.word, backwards ? c.previous : c.next] as const));
  const op = backwards ? 'undo' : 'redo';
  const mine = epoch;
  queue.push(async () => {
    if (entry.refused || mine !== epoch) return;
    const result = await request(op, {});
    if (mine !== epoch || replyOf(result, 'undoRedo')) return;
    stepFailed(entry, backwards, result);
    putBack(changes, backwards ? 'next' : 'previous');
  });
}

// The engine did not undo or redo: the entry goes back to the list it came from.
function stepFailed(entry: UndoEntry, backwards: boolean, result: RequestResult<'undo' | 'redo'>): void {
  console.warn(`[edit] ${backwards ? 'undo' : 'redo'} failed: ${resultText(result)}`);
  const now = useHistory.getState();
  if (backwards) useHistory.setState({ undo: [...now.undo, entry], redo: now.redo.filter((e) => e !== entry) });
  else useHistory.setState({ redo: [...now.redo, entry], undo: now.undo.filter((e) => e !== entry) });
  showToast(i18n.t('editor.rejected', { message: resultText(result) }), 'error');
}

export const undoEdit = () => step(true);
export const redoEdit = () => step(false);

// ---- Corrections ---------------------------------------------------------------------

// The word views carry only the display text, so what the page knows of a
// word's recognised text is what it has learned: the text each word had when
// the transcript loaded, and, once the engine has answered a correction of
// it, whether that text was the recognised one (the answer's inverse is then
// ClearCorrection) or an earlier correction (null: the recognised text is
// not known).
let loadedTexts = new Map<number, string>();
let recognisedTexts = new Map<number, string | null>();

function forgetTexts(words: readonly Word[]): void {
  loadedTexts = new Map(words.map((w) => [w.id, w.text]));
  recognisedTexts = new Map();
}

// The recognised text of a word as far as the page knows it: until the
// engine has answered a correction of it, the text it loaded with.
export function recognisedText(wordId: number): string | null {
  const recognised = recognisedTexts.get(wordId);
  return recognised === undefined ? (loadedTexts.get(wordId) ?? null) : recognised;
}

function isCorrected(wordId: number, text: string): boolean {
  const recognised = recognisedTexts.get(wordId);
  if (recognised === undefined) return text !== loadedTexts.get(wordId);
  return recognised === null || text !== recognised;
}

// Words show these texts; the corrections follow.
function showTexts(texts: Iterable<readonly [number, string]>): void {
  const state = useEditor.getState();
  const corrections = new Map(useHistory.getState().corrections);
  let words: Word[] | null = null;
  for (const [id, text] of texts) {
    const i = state.wordIndex.get(id);
    if (i === undefined) continue;
    const word = (words ?? state.words)[i]!;
    if (word.text !== text) {
      words ??= [...state.words];
      words[i] = { ...word, text };
    }
    if (isCorrected(id, text)) corrections.set(id, text);
    else corrections.delete(id);
  }
  useHistory.setState({ corrections });
  if (words) useEditor.setState({ words });
}

const shownText = (wordId: number) => {
  const { words, wordIndex } = useEditor.getState();
  return words[wordIndex.get(wordId) ?? -1]?.text;
};

// Each word changed by the entry gets its previous text back (or its next),
// unless a newer change of that word shows.
function putBack(changes: readonly TextChange[], to: 'previous' | 'next' = 'previous'): void {
  const from = to === 'previous' ? 'next' : 'previous';
  showTexts(changes.filter((c) => shownText(c.word) === c[from]).map((c) => [c.word, c[to]] as const));
}

function dropEntry(entry: TextEntry): boolean {
  const { undo, redo } = useHistory.getState();
  useHistory.setState({ undo: undo.filter((e) => e !== entry), redo: redo.filter((e) => e !== entry) });
  return undo.includes(entry);
}

function textRejected(entry: TextEntry, result: RequestResult<OpName>, line: string): void {
  console.warn(line);
  entry.refused = true;
  // Undone meanwhile, it already shows its previous texts.
  if (dropEntry(entry)) putBack(textChanges(entry));
  showToast(i18n.t('editor.rejected', { message: resultText(result) }), 'error');
}

// The display texts as the engine has them, by word id.
async function engineTexts(): Promise<Map<number, string> | null> {
  const result = await request('getWordViews', {});
  const reply = replyOf(result, 'wordViews');
  if (!reply) {
    console.warn(`[edit] the words could not be read again: ${resultText(result)}`);
    return null;
  }
  return new Map(readList('word view', reply.views, readWordView).map((v) => [v.id, v.text]));
}

const kWhiteSpaceEnds = /^\p{White_Space}+|\p{White_Space}+$/gu;

// A correction of one word: the new text shows at once and is sent in the
// queue's turn. An empty text, or the word's recognised text, clears the
// correction instead; the same text again changes nothing.
export function correctWord(wordId: number, typed: string): void {
  const text = typed.replace(kWhiteSpaceEnds, '');
  const previous = shownText(wordId);
  if (previous === undefined || text === previous) return;
  const known = recognisedTexts.get(wordId);
  // Emptied, a word shows its recognised text; not known yet, the engine's
  // words tell it once the correction is cleared.
  const next = text !== '' ? text : typeof known === 'string' ? known : previous;
  const entry: CorrectEntry = { kind: 'correct', word: wordId, previous, next };
  useHistory.setState((s) => ({ undo: [...s.undo, entry], redo: [] }));
  showTexts([[wordId, next]]);
  const mine = epoch;
  queue.push(async () => {
    if (mine !== epoch) return;
    // Built now, so that the answers before it have taught what they could.
    const recognised = recognisedTexts.get(wordId);
    const clear = text === '' || text === recognised;
    const command: EditCommand = clear ? { kind: 'ClearCorrection', word: wordId } : { kind: 'CorrectWord', word: wordId, text };
    const result = await request('applyCommand', { command, origin: 'text' });
    if (mine !== epoch) return;
    const reply = replyOf(result, 'applied');
    if (!reply) {
      textRejected(entry, result, kRejectedLine);
      return;
    }
    if (!clear && typeof recognised !== 'string') {
      recognisedTexts.set(wordId, reply.inverse.kind === 'ClearCorrection' ? previous : null);
    }
    if (clear && typeof recognised !== 'string') {
      const texts = await engineTexts();
      const engine = texts?.get(wordId);
      if (mine !== epoch || engine === undefined) return;
      recognisedTexts.set(wordId, engine);
      const unchanged = shownText(wordId) === entry.next;
      entry.next = engine;
      if (unchanged) showTexts([[wordId, engine]]);
      return;
    }
    // What the answer taught decides whether the word shows as corrected.
    showTexts([[wordId, shownText(wordId) ?? entry.next]]);
  });
}

// A Correct all pass the card has planned: its changes show at once, then
// correctAllMatches goes in the queue's turn. Gives the number of places the
// engine corrected, or null when it refused. When that number is not the
// card's, the words are read again and the entry holds what really changed.
export function correctAll(
  pass: { query: string; replacement: string; exclude: number[] },
  changes: TextChange[],
  planned: number,
): Promise<number | null> {
  const entry: CorrectAllEntry = { kind: 'correctAll', entries: changes };
  const before = new Map(useEditor.getState().words.map((w) => [w.id, w.text]));
  useHistory.setState((s) => ({ undo: [...s.undo, entry], redo: [] }));
  showTexts(changes.map((c) => [c.word, c.next] as const));
  const mine = epoch;
  return new Promise((resolve) => {
    queue.push(async () => {
      if (mine !== epoch) return resolve(null);
      const result = await request('correctAllMatches', { ...pass, origin: 'text' });
      if (mine !== epoch) return resolve(null);
      const reply = replyOf(result, 'matchesCorrected');
      if (!reply) {
        textRejected(entry, result, kCorrectAllRejectedLine);
        return resolve(null);
      }
      if (reply.corrected !== planned) await resyncTexts(entry, before, reply.corrected === 0);
      resolve(reply.corrected);
    });
  });
}

async function resyncTexts(entry: CorrectAllEntry, before: ReadonlyMap<number, string>, nothingMade: boolean): Promise<void> {
  // The engine made no edit: there is nothing for an undo to take back.
  if (nothingMade) dropEntry(entry);
  const texts = await engineTexts();
  if (!texts) return;
  entry.entries = [...texts].flatMap(([word, next]) => {
    const previous = before.get(word);
    return previous !== undefined && previous !== next ? [{ word, previous, next }] : [];
  });
  showTexts([...texts].filter(([word, text]) => shownText(word) !== text));
}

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

// ---- Timeline commands ---------------------------------------------------------------

export interface TimelineEdit {
  command: TimelineCommand;
  // The request that carries it: applyCommand, or the nudge and move
  // operations with their own parameters.
  send: { op: 'applyCommand' } | { op: 'nudgeCutEdge'; repeat: boolean } | { op: 'moveRange'; params: OpRequests['moveRange'] };
}

const nudgeKeyOf = (c: TimelineCommand) => ('clip' in c ? `${c.kind}:${c.clip}` : c.kind);

// A timeline command of the Timeline page, predicted, drawn and sent as the
// strikes are. A held nudge's repeats join the entry of its first press, as
// the engine joins them into one undo step; a refused repeat only fetches the
// engine's timeline again. Gives false when the prediction says the engine
// would refuse the command, and then nothing is sent.
export function applyTimelineEdit(edit: TimelineEdit): boolean {
  const before = useHistory.getState().timeline;
  const after = predictCommand(before, edit.command, context(), ids);
  if (!after) {
    ids.take();
    return false;
  }
  const held = edit.send.op === 'nudgeCutEdge' && edit.send.repeat;
  const key = nudgeKeyOf(edit.command);
  const newest = useHistory.getState().undo.at(-1);
  const joined = held && newest && !isTextEntry(newest) && newest.nudge === true && newest.nudgeKey === key ? newest : null;
  const provisional = ids.take();
  const entry: EditEntry = joined ?? { key: nextKey++, before, after, provisional, nudge: edit.send.op === 'nudgeCutEdge', nudgeKey: key };
  entry.after = after;
  const at = ++changes;
  if (!joined) useHistory.setState((s) => ({ undo: [...s.undo, entry], redo: [] }));
  show(after, changedSpans(before, after));
  const mine = epoch;
  const { command, send } = edit;
  queue.push(async () => {
    const wire = commandWire(command) as EditCommand;
    const result = send.op === 'moveRange'
      ? await request('moveRange', send.params)
      : send.op === 'nudgeCutEdge'
        ? await request('nudgeCutEdge', { command: wire, repeat: send.repeat, origin: 'timeline' })
        : await request('applyCommand', { command: wire, origin: 'timeline' });
    if (mine !== epoch) return;
    if (held && !replyOf(result, 'applied')) {
      console.warn(kHeldNudgeRefusedLine);
      resync(entry);
      return;
    }
    settled(entry, result, at, provisional);
  });
  return true;
}
