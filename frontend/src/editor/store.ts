// The editor's store: what the open project's transcript and timeline are as
// the page knows them, the caret and the selection (held here, never in the
// DOM's selection), and the playhead that playback drives.
import { create } from 'zustand';
import { type RequestResult, request } from '../bridge/requests';
import { kUnexpectedResponse } from '../bridge/wire/envelope';
import type { PrimarySourceReply, ReplyKind, ReplyMap } from '../bridge/wire/replies';
import type { OpName } from '../bridge/wire/requests';
import { errorText } from '../i18n/errorText';
import {
  type ClipView, type CutKind, type Speaker, type WireRange, type WordStatus, readClip, readList, readSpeaker,
  readWordTiming, readWordView,
} from './records';
import { type Paragraph, paragraphsOf } from './reader/paragraphs';

export interface Word {
  id: number;
  seq: number;
  text: string;
  status: WordStatus;
  cutKind?: CutKind;
  speakerId: number | null;
  filler: boolean;
  source: WireRange;
  // Where the word plays in the programme, as the engine last said.
  output: WireRange | null;
}

// idle: no project; loading: its words are on their way; ready: the words
// are there; empty: the project has no transcript yet; failed: they could not
// be read (loadError says why).
export type LoadState = 'idle' | 'loading' | 'ready' | 'empty' | 'failed';

export interface EditorState {
  load: LoadState;
  loadError: string | null;
  source: PrimarySourceReply | null;
  clips: ClipView[];
  words: Word[];
  wordIndex: ReadonlyMap<number, number>; // word id → index in words
  paragraphs: Paragraph[];
  speakers: ReadonlyMap<number, Speaker>;
  // The caret stands before words[caret]; with an anchor, the selection is
  // the words from the anchor to the caret, both included.
  caret: number | null;
  anchor: number | null;
  // The programme time under the playhead, in seconds; null when none shows.
  playhead: number | null;
}

const initial = (): EditorState => ({
  load: 'idle',
  loadError: null,
  source: null,
  clips: [],
  words: [],
  wordIndex: new Map(),
  paragraphs: [],
  speakers: new Map(),
  caret: null,
  anchor: null,
  playhead: null,
});

export const useEditor = create<EditorState>(initial);

export function resetEditor(): void {
  generation++;
  useEditor.setState(initial(), true);
}

// The selected words' range, both ends included.
export function selectionOf(state: Pick<EditorState, 'caret' | 'anchor'>): { from: number; to: number } | null {
  if (state.caret === null || state.anchor === null) return null;
  return { from: Math.min(state.anchor, state.caret), to: Math.max(state.anchor, state.caret) };
}

// The words an edit of the selection addresses: the selection's, else the
// word at the caret.
export function targetWordIds(state: EditorState): number[] {
  const range = selectionOf(state);
  if (range) return state.words.slice(range.from, range.to + 1).map((w) => w.id);
  const word = state.caret === null ? undefined : state.words[state.caret];
  return word ? [word.id] : [];
}

export function setPlayhead(seconds: number | null): void {
  if (useEditor.getState().playhead !== seconds) useEditor.setState({ playhead: seconds });
}

// ---- Loading ------------------------------------------------------------------

let generation = 0;

function mergeWords(views: ReturnType<typeof readWordView>[], timings: ReturnType<typeof readWordTiming>[]): Word[] {
  const timingOf = new Map(timings.flatMap((t) => (t ? [[t.id, t] as const] : [])));
  const words: Word[] = [];
  for (const view of views) {
    if (!view) continue;
    const timing = timingOf.get(view.id);
    if (!timing) continue;
    const word: Word = {
      id: view.id,
      seq: view.seq,
      text: view.text,
      status: view.status,
      speakerId: view.speakerId,
      filler: view.filler,
      source: timing.source,
      output: timing.output,
    };
    if (view.cutKind) word.cutKind = view.cutKind;
    words.push(word);
  }
  return words.sort((a, b) => a.seq - b.seq);
}

// Listeners told after every (re)load that brought words, with the new state.
type LoadListener = (state: EditorState) => void;
const loadListeners = new Set<LoadListener>();

export function onTranscriptLoaded(listener: LoadListener): () => void {
  loadListeners.add(listener);
  return () => loadListeners.delete(listener);
}

// (Re)loads the open project's source, timeline, words and speakers; the
// transcription calls it again once it has transcribed. A newer load wins
// over an older one still on its way. The caret and selection survive a
// reload as far as the words still reach.
export async function reloadTranscript(): Promise<void> {
  const mine = ++generation;
  const before = useEditor.getState();
  if (before.load !== 'ready') useEditor.setState({ load: 'loading', loadError: null });
  const [source, views] = await Promise.all([request('getPrimarySource', {}), request('getWordViews', {})]);
  if (mine !== generation) return;
  const sourceReply = replyOf(source, 'primarySource');
  if (views.status === 'err' && views.error.code === 'no_transcript') {
    useEditor.setState({ ...initial(), load: 'empty', source: sourceReply });
    return;
  }
  const viewsReply = replyOf(views, 'wordViews');
  if (!viewsReply) {
    fail('the words', views, sourceReply);
    return;
  }
  const [timeline, timings, speakers] = await Promise.all([
    request('getTimeline', {}),
    request('getWordTimeline', {}),
    request('getSpeakers', {}),
  ]);
  if (mine !== generation) return;
  const timelineReply = replyOf(timeline, 'timeline');
  const timingsReply = replyOf(timings, 'wordTimeline');
  if (!timelineReply || !timingsReply) {
    fail('the timeline', timelineReply ? timings : timeline, sourceReply);
    return;
  }
  const speakersReply = replyOf(speakers, 'speakers');
  if (!speakersReply) console.warn('[editor] the speakers could not be read');
  const clips = readList('clip', timelineReply.clips, readClip);
  const words = mergeWords(
    readList('word view', viewsReply.views, readWordView),
    readList('word timing', timingsReply.words, readWordTiming),
  );
  const speakerList = speakersReply ? readList('speaker', speakersReply.speakers, readSpeaker) : [];
  const clamp = (i: number | null) => (i === null || words.length === 0 ? null : Math.min(i, words.length - 1));
  const state = useEditor.getState();
  useEditor.setState({
    load: words.length > 0 ? 'ready' : 'empty',
    loadError: null,
    source: sourceReply,
    clips,
    words,
    wordIndex: new Map(words.map((w, i) => [w.id, i])),
    paragraphs: paragraphsOf(words),
    speakers: new Map(speakerList.map((s) => [s.id, s])),
    caret: clamp(state.caret),
    anchor: clamp(state.anchor),
  });
  const loaded = useEditor.getState();
  for (const listener of [...loadListeners]) listener(loaded);
}

// The reply when it is ok and of the kind asked for.
export function replyOf<O extends OpName, K extends ReplyKind>(result: RequestResult<O>, kind: K): ReplyMap[K] | null {
  return result.status === 'ok' && result.reply.kind === kind ? (result.reply as ReplyMap[K]) : null;
}

// What a failed request says: the engine's translated error, a transport
// fault, or an ok reply of another kind.
export function resultText(result: RequestResult<OpName>): string {
  if (result.status === 'err') return errorText(result.error);
  if (result.status === 'transport') return result.reason;
  return errorText({ code: kUnexpectedResponse, message: `a ${result.reply.kind} reply` });
}

function fail(what: string, result: RequestResult<OpName>, source: PrimarySourceReply | null): void {
  const why = resultText(result);
  console.warn(`[editor] ${what} could not be read: ${why}`);
  useEditor.setState({ load: 'failed', loadError: why, source });
}
