// The page's copy of the timeline and the edits it predicts: the clips in
// exact time, and the strike and restore of words done as the engine does
// them, so that the reader redraws before the engine answers. Clips are
// never changed in place; an edit gives a new list in which the clips it did
// not touch are the same objects.
//
// Terms (the engine's): a clip lies inside [s, e] when in >= s and out <= e;
// it overlaps a range when they share a positive length; two clips continue
// each other when the first's out is the second's in.
import type { JsonValue } from '../bridge/wire/json';
import type { ClipView } from '../editor/records';
import {
  type Rational, ZERO, add, cmp, eq, fromWire, le, lt, max, min, rational, sub, ticksOf, toWire,
} from './rational';

export interface Clip {
  readonly id: number;
  readonly in: Rational;
  readonly out: Rational;
  readonly struck: boolean;
  readonly throughEdit: boolean;
  readonly tail: JsonValue; // the tail transition's view, or null
  readonly zoom: JsonValue;
}

export interface Range {
  start: Rational;
  end: Rational;
}

export interface SourceWord {
  id: number;
  start: Rational;
  end: Rational;
}

// The words' times for quick questions: the starts in order, each with the
// latest end among the words up to it, so the words starting before a time
// are a prefix and one of them reaches past a time exactly when the latest
// end of that prefix does. Words out of start order are sorted for it.
export class WordTimes {
  readonly order: number[]; // word indices by start
  private readonly starts: Rational[];
  private readonly latestEnds: Rational[];

  constructor(readonly words: readonly SourceWord[]) {
    this.order = words.map((_, i) => i);
    const sorted = words.every((w, i) => i === 0 || le(words[i - 1]!.start, w.start));
    if (!sorted) this.order.sort((a, b) => cmp(words[a]!.start, words[b]!.start) || a - b);
    this.starts = this.order.map((i) => words[i]!.start);
    this.latestEnds = [];
    for (const i of this.order) {
      const last = this.latestEnds[this.latestEnds.length - 1];
      this.latestEnds.push(last ? max(last, words[i]!.end) : words[i]!.end);
    }
  }

  // How many words start before t (or at t, with `atToo`).
  private startingBefore(t: Rational, atToo = false): number {
    let lo = 0;
    let hi = this.starts.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (atToo ? le(this.starts[mid]!, t) : lt(this.starts[mid]!, t)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Some word w with w.start < r.end and r.start < w.end.
  anyOverlaps(r: Range): boolean {
    const n = this.startingBefore(r.end);
    return n > 0 && lt(r.start, this.latestEnds[n - 1]!);
  }

  // The earliest start at or after t, or none.
  firstStartFrom(t: Rational): Rational | null {
    return this.starts[this.startingBefore(t)] ?? null;
  }

  // The indices of the words with w.end >= lo and w.start <= hi, in order.
  meeting(lo: Rational, hi: Rational): number[] {
    const found: number[] = [];
    for (let k = this.startingBefore(hi, true) - 1; k >= 0 && le(lo, this.latestEnds[k]!); k--) {
      const i = this.order[k]!;
      if (le(lo, this.words[i]!.end)) found.push(i);
    }
    return found.sort((a, b) => a - b);
  }
}

// What an edit reads besides the clips: the words in transcript order with
// their times, the source's duration and the transition a new cut is born with.
export interface EditContext {
  words: readonly SourceWord[];
  times: WordTimes;
  duration: Rational;
  birth: JsonValue;
}

// ---- Ids ------------------------------------------------------------------------

// Where the ids of new clips come from.
export interface IdSource {
  next(): number;
}

// Provisional ids for the clips made before the engine answers: -1, -2, …
// from one counter for the page.
export class ProvisionalIds implements IdSource {
  private last = 0;
  handedOut: number[] = [];

  next(): number {
    const id = --this.last;
    this.handedOut.push(id);
    return id;
  }

  // The ids handed out since the last take, in order.
  take(): number[] {
    const ids = this.handedOut;
    this.handedOut = [];
    return ids;
  }
}

// The engine gives a new clip an id above every id in use, in the order it
// makes them; a provisional id stands for such an id. So among joined clips
// the real id wins over a provisional one, and -1 over -2.
function idRank(id: number): number {
  return id >= 0 ? id : Number.MAX_SAFE_INTEGER / 2 - id;
}

// ---- Views ----------------------------------------------------------------------

export function clipFromView(view: ClipView): Clip {
  return {
    id: view.id,
    in: fromWire(view.sourceIn),
    out: fromWire(view.sourceOut),
    struck: view.struck,
    throughEdit: view.throughEdit,
    tail: view.tailTransition,
    zoom: view.zoom,
  };
}

const views = new WeakMap<Clip, ClipView>();

export function clipView(clip: Clip): ClipView {
  let view = views.get(clip);
  if (!view) {
    view = {
      id: clip.id,
      sourceIn: toWire(clip.in),
      sourceOut: toWire(clip.out),
      sourceInTicks: Number(ticksOf(clip.in) ?? 0n),
      sourceOutTicks: Number(ticksOf(clip.out) ?? 0n),
      struck: clip.struck,
      throughEdit: clip.throughEdit,
      tailTransition: clip.tail,
      zoom: clip.zoom,
    };
    views.set(clip, view);
  }
  return view;
}

// The view of the audio crossfade a new cut is born with.
export function crossfadeBirth(duration: Rational): JsonValue {
  return {
    audio: { kind: 'crossfade', duration: { ...toWire(duration) }, durationTicks: Number(ticksOf(duration) ?? 0n) },
    video: null,
  };
}

export const kDefaultCrossfade = rational(1, 100);

// ---- Small relations ------------------------------------------------------------

const liesInside = (c: Clip, r: Range) => le(r.start, c.in) && le(c.out, r.end);
const overlaps = (c: Clip, r: Range) => lt(c.in, r.end) && lt(r.start, c.out);
const continues = (a: Clip, b: Clip) => eq(a.out, b.in);
const sameJson = (a: JsonValue, b: JsonValue) => a === b || JSON.stringify(a) === JSON.stringify(b);

export function inSourceOrder(clips: readonly Clip[]): boolean {
  for (let i = 0; i < clips.length; i++) {
    const c = clips[i]!;
    if (!lt(c.in, c.out)) return false;
    if (i > 0 && lt(c.in, clips[i - 1]!.out)) return false;
  }
  return true;
}

function strictlyContaining(clips: readonly Clip[], t: Rational): number {
  return clips.findIndex((c) => lt(c.in, t) && lt(t, c.out));
}

// ---- Splitting, joining -----------------------------------------------------------

// Splits the first clip holding t inside: the piece before t is new, the
// piece from t keeps the clip.
function splitAt(clips: Clip[], t: Rational, through: boolean, ids: IdSource): void {
  const i = strictlyContaining(clips, t);
  if (i < 0) return;
  const clip = clips[i]!;
  const piece: Clip = { ...clip, id: ids.next(), out: t, tail: null };
  clips.splice(i, 1, piece, { ...clip, in: t, throughEdit: through });
}

// Splits at the end (the piece from the end keeps the clip), then at the
// start (the piece before it keeps the clip; the piece from it is new).
function splitRangeEdges(clips: Clip[], range: Range, ids: IdSource): void {
  splitAt(clips, range.end, false, ids);
  const i = strictlyContaining(clips, range.start);
  if (i < 0) return;
  const clip = clips[i]!;
  const piece: Clip = { ...clip, id: ids.next(), in: range.start, throughEdit: false, tail: null };
  clips.splice(i, 1, { ...clip, out: range.start }, piece);
}

const joinable = (last: Clip, current: Clip) =>
  eq(last.out, current.in) && last.struck === current.struck && sameJson(last.zoom, current.zoom) && !current.throughEdit;

// Joins each clip to the one before it where they continue each other and
// look the same (the older id stays), and clears the through edits that no
// longer sit on a seam.
function canonicalise(clips: Clip[]): void {
  const out: Clip[] = [];
  for (const clip of clips) {
    const last = out[out.length - 1];
    if (last && joinable(last, clip)) {
      const older = idRank(clip.id) < idRank(last.id);
      out[out.length - 1] = { ...last, id: older ? clip.id : last.id, tail: older ? clip.tail : last.tail, out: clip.out };
    } else {
      out.push(clip);
    }
  }
  for (let i = 0; i < out.length; i++) {
    const clip = out[i]!;
    if (clip.throughEdit && (i === 0 || !eq(out[i - 1]!.out, clip.in))) out[i] = { ...clip, throughEdit: false };
  }
  clips.splice(0, clips.length, ...out);
}

function setStruck(clips: Clip[], range: Range, struck: boolean): void {
  for (let i = 0; i < clips.length; i++) {
    const clip = clips[i]!;
    if (clip.struck !== struck && liesInside(clip, range)) clips[i] = { ...clip, struck };
  }
}

function strikeRange(clips: Clip[], range: Range, ids: IdSource): void {
  if (!lt(range.start, range.end)) return;
  splitRangeEdges(clips, range, ids);
  setStruck(clips, range, true);
  canonicalise(clips);
}

// ---- Birth transitions ------------------------------------------------------------

interface Snapshot {
  // The clip that plays after each playing clip, and whether a real cut follows it.
  next: Map<number, number>;
  ends: Map<number, { out: Rational; cutAfter: boolean }>;
}

function snapshot(clips: readonly Clip[]): Snapshot {
  const playing = clips.filter((c) => !c.struck);
  const next = new Map<number, number>();
  const ends = new Map<number, { out: Rational; cutAfter: boolean }>();
  for (let k = 0; k < playing.length; k++) {
    const clip = playing[k]!;
    const after = playing[k + 1];
    if (after && !next.has(clip.id)) next.set(clip.id, after.id);
    if (!ends.has(clip.id)) ends.set(clip.id, { out: clip.out, cutAfter: after !== undefined && !eq(after.in, clip.out) });
  }
  return { next, ends };
}

// The outgoing clip of every new real cut gets the birth transition: a pair
// of playing clips that did not follow each other before, that do not
// continue each other, whose outgoing clip has no tail transition and did
// not already end a real cut at the same point.
function applyBirth(clips: Clip[], before: Snapshot, birth: JsonValue): void {
  if (birth === null) return;
  const playing = clips.map((c, i) => [c, i] as const).filter(([c]) => !c.struck);
  for (let k = 0; k + 1 < playing.length; k++) {
    const [out, i] = playing[k]!;
    const [incoming] = playing[k + 1]!;
    if (before.next.get(out.id) === incoming.id) continue;
    if (continues(out, incoming) || out.tail !== null) continue;
    const end = before.ends.get(out.id);
    if (end && end.cutAfter && eq(end.out, out.out)) continue;
    clips[i] = { ...out, tail: birth };
  }
}

// ---- Words ------------------------------------------------------------------------

const insideAWord = (times: WordTimes, t: Rational) => times.anyOverlaps({ start: t, end: t });

// The spans of kept runs (playing clips each continuing the one before) that
// touch the range, hold no word and are not the whole source.
function silenceSlivers(clips: readonly Clip[], range: Range, ctx: EditContext): Range[] {
  const runs: Range[] = [];
  for (let i = 0; i < clips.length; ) {
    if (clips[i]!.struck) {
      i++;
      continue;
    }
    let j = i;
    while (j + 1 < clips.length && !clips[j + 1]!.struck && continues(clips[j]!, clips[j + 1]!)) j++;
    const span = { start: clips[i]!.in, end: clips[j]!.out };
    if (le(range.start, span.end) && le(span.start, range.end)) runs.push(span);
    i = j + 1;
  }
  return runs.filter(
    (run) => !(eq(run.start, ZERO) && le(ctx.duration, run.end)) && !ctx.times.anyOverlaps(run),
  );
}

// Strikes the range, and with it the kept silence that the strike left
// wedged against it.
function cutRange(clips: Clip[], range: Range, ctx: EditContext, ids: IdSource, dirty: Range[]): void {
  if (!lt(range.start, range.end)) return;
  const before = snapshot(clips);
  const hasWords = ctx.words.length > 0;
  const oldSlivers = hasWords ? silenceSlivers(clips, range, ctx) : [];
  strikeRange(clips, range, ids);
  dirty.push(range);
  if (hasWords) {
    for (const sliver of silenceSlivers(clips, range, ctx)) {
      if (oldSlivers.some((old) => eq(old.start, sliver.start) && eq(old.end, sliver.end))) continue;
      strikeRange(clips, sliver, ids);
      dirty.push(sliver);
    }
  }
  applyBirth(clips, before, ctx.birth);
}

// Back from s over struck clips the list plays in source order, but not past
// the end of the word before.
function widenStart(clips: readonly Clip[], s: Rational, words: readonly SourceWord[]): Rational {
  let c = s;
  for (;;) {
    const k = clips.findIndex((clip) => lt(clip.in, c) && le(c, clip.out));
    if (k < 0 || !clips[k]!.struck) break;
    const starting = clips.findIndex((clip) => eq(clip.in, c));
    if (starting >= 0 && starting !== k + 1) break;
    c = clips[k]!.in;
  }
  let wordEnd = ZERO;
  for (const w of words) if (le(w.end, s)) wordEnd = max(wordEnd, w.end);
  return max(c, wordEnd);
}

// Forward from e over struck clips, but not past the start of the word after.
function widenEnd(clips: readonly Clip[], e: Rational, ctx: EditContext): Rational {
  let c = e;
  for (;;) {
    const k = clips.find((clip) => le(clip.in, c) && lt(c, clip.out));
    if (!k || !k.struck) break;
    c = k.out;
  }
  return min(c, ctx.times.firstStartFrom(e) ?? ctx.duration);
}

function widenRestoreRange(clips: readonly Clip[], range: Range, ctx: EditContext): Range {
  const { start: s, end: e } = range;
  if (!lt(s, e) || clips.length === 0) return range;
  const widened = { ...range };
  if (clips.some((c) => le(c.in, s) && lt(s, c.out)) && !insideAWord(ctx.times, s)) {
    widened.start = widenStart(clips, s, ctx.words);
  }
  if (clips.some((c) => lt(c.in, e) && le(e, c.out)) && !insideAWord(ctx.times, e)) {
    widened.end = widenEnd(clips, e, ctx);
  }
  return widened;
}

function unstrikeRange(clips: Clip[], range: Range, ctx: EditContext, ids: IdSource, dirty: Range[]): void {
  const widened = widenRestoreRange(clips, range, ctx);
  const before = snapshot(clips);
  if (lt(widened.start, widened.end)) {
    splitRangeEdges(clips, widened, ids);
    setStruck(clips, widened, false);
    canonicalise(clips);
    dirty.push(widened);
  }
  applyBirth(clips, before, ctx.birth);
}

// ---- The commands -----------------------------------------------------------------

function toggleStrike(clips: Clip[], range: Range, ctx: EditContext, ids: IdSource, dirty: Range[]): void {
  if (clips.some((c) => !c.struck && overlaps(c, range))) cutRange(clips, range, ctx, ids, dirty);
  else unstrikeRange(clips, range, ctx, ids, dirty);
}

// With nothing struck under the range the engine refuses it: nothing changes.
function restoreStrike(clips: Clip[], range: Range, ctx: EditContext, ids: IdSource, dirty: Range[]): void {
  if (!clips.some((c) => c.struck && overlaps(c, range))) return;
  unstrikeRange(clips, range, ctx, ids, dirty);
}

function cover(words: readonly SourceWord[]): Range {
  let start = words[0]!.start;
  let end = words[0]!.end;
  for (const w of words) {
    start = min(start, w.start);
    end = max(end, w.end);
  }
  return { start, end };
}

// The words' source span, one per run of clips that play in source order
// (a timeline in source order has one run); a word in no clip joins the run
// of the word before it.
export function wordSpansByRun(clips: readonly Clip[], words: readonly SourceWord[]): Range[] {
  if (words.length === 0) return [];
  if (clips.length === 0 || inSourceOrder(clips)) return [cover(words)];
  const byStart = clips.map((c, index) => ({ c, index })).sort((a, b) => cmp(a.c.in, b.c.in) || a.index - b.index);
  const firstAtOrAfter = (t: Rational) => byStart.find((e) => le(t, e.c.in))?.index;
  const run = new Array<number>(clips.length).fill(0);
  for (let j = 0; j + 1 < clips.length; j++) {
    run[j + 1] = firstAtOrAfter(clips[j]!.out) === j + 1 ? run[j]! : run[j]! + 1;
  }
  const containing = (t: Rational) => {
    let found: (typeof byStart)[number] | undefined;
    for (const e of byStart) {
      if (lt(t, e.c.in)) break;
      found = e;
    }
    return found && lt(t, found.c.out) ? found.index : undefined;
  };
  const sorted = [...words].sort((a, b) => cmp(a.start, b.start));
  const spans: (Range | undefined)[] = new Array(run[run.length - 1]! + 1);
  let current = 0;
  for (const w of sorted) {
    const clip = containing(w.start);
    if (clip !== undefined) current = run[clip]!;
    const span = spans[current];
    spans[current] = span ? { start: min(span.start, w.start), end: max(span.end, w.end) } : { start: w.start, end: w.end };
  }
  return spans.filter((s): s is Range => s !== undefined);
}

export interface Prediction {
  clips: Clip[];
  // The source spans whose material changed.
  dirty: Range[];
}

// toggleStrikeWords: a strike of the spans over playing material, or of all
// of them when none is (which un-strikes them).
export function predictToggleStrike(clips: readonly Clip[], words: readonly SourceWord[], ctx: EditContext, ids: IdSource): Prediction {
  const next = [...clips];
  const dirty: Range[] = [];
  const spans = wordSpansByRun(clips, words);
  const touching = spans.filter((r) => clips.some((c) => !c.struck && overlaps(c, r)));
  for (const range of touching.length > 0 ? touching : spans) toggleStrike(next, range, ctx, ids, dirty);
  return { clips: next, dirty };
}

// restoreStrikeWords: a restore of the spans over struck material, or of the
// first span when none is.
export function predictRestoreStrike(clips: readonly Clip[], words: readonly SourceWord[], ctx: EditContext, ids: IdSource): Prediction {
  const next = [...clips];
  const dirty: Range[] = [];
  const spans = wordSpansByRun(clips, words);
  const touching = spans.filter((r) => clips.some((c) => c.struck && overlaps(c, r)));
  for (const range of touching.length > 0 ? touching : spans.slice(0, 1)) restoreStrike(next, range, ctx, ids, dirty);
  return { clips: next, dirty };
}

// Whether some selected word lies over struck material: then the selection's
// edit is a restore.
export function overStruck(clips: readonly Clip[], words: readonly SourceWord[]): boolean {
  return wordSpansByRun(clips, words).some((r) => clips.some((c) => c.struck && overlaps(c, r)));
}

const sameClipMaterial = (a: Clip, b: Clip) => eq(a.in, b.in) && eq(a.out, b.out) && a.struck === b.struck;

// The source span where two timelines differ in material: from the first
// clip that differs to the last, on both sides; none when they do not.
export function changedSpans(a: readonly Clip[], b: readonly Clip[]): Range[] {
  let first = 0;
  while (first < a.length && first < b.length && sameClipMaterial(a[first]!, b[first]!)) first++;
  if (first === a.length && first === b.length) return [];
  let lastA = a.length - 1;
  let lastB = b.length - 1;
  while (lastA >= first && lastB >= first && sameClipMaterial(a[lastA]!, b[lastB]!)) {
    lastA--;
    lastB--;
  }
  const touched = [...a.slice(first, lastA + 1), ...b.slice(first, lastB + 1)];
  if (touched.length === 0) return [];
  let start = touched[0]!.in;
  let end = touched[0]!.out;
  for (const c of touched) {
    start = min(start, c.in);
    end = max(end, c.out);
  }
  return [{ start, end }];
}

// The same clips in the same places: ids, tails and zoom aside.
export function sameMaterial(a: readonly Clip[], b: readonly Clip[]): boolean {
  return a.length === b.length && a.every((c, i) => eq(c.in, b[i]!.in) && eq(c.out, b[i]!.out) && c.struck === b[i]!.struck);
}

// ---- Clip edits -------------------------------------------------------------------
//
// The timeline commands of the Timeline page, done as the engine does them.
// Each gives null where the engine would refuse the command, and then the
// page sends nothing.

export type TimelineCommand =
  | { kind: 'BladeAt'; at: Rational }
  | { kind: 'HealAt'; at: Rational }
  | { kind: 'TrimClipIn' | 'TrimClipOut' | 'RollEdit'; clip: number; to: Rational }
  | { kind: 'DeleteClips'; clips: number[] }
  | { kind: 'MoveClips'; first: number; last: number; before: number | null };

// The command as the engine reads it; cuts strike (they never remove).
export function commandWire(command: TimelineCommand): JsonValue {
  switch (command.kind) {
    case 'BladeAt':
    case 'HealAt':
      return { kind: command.kind, at: { ...toWire(command.at) } };
    case 'TrimClipIn':
    case 'TrimClipOut':
    case 'RollEdit':
      return { kind: command.kind, clip: command.clip, to: { ...toWire(command.to) }, cut: 'disable' };
    case 'DeleteClips':
      return { kind: command.kind, clips: command.clips, cut: 'disable' };
    case 'MoveClips':
      return { kind: command.kind, first: command.first, last: command.last, before: command.before };
  }
}

const onGrid = (t: Rational) => ticksOf(t) !== null;

// A blade splits the clip holding the point into two that still play on: a
// through edit. Points on the ends of the source, on a seam or off the grid are
// refused.
function bladeAt(clips: Clip[], at: Rational, ctx: EditContext, ids: IdSource): boolean {
  if (!lt(ZERO, at) || !lt(at, ctx.duration) || !onGrid(at)) return false;
  if (strictlyContaining(clips, at) < 0) return false;
  splitAt(clips, at, true, ids);
  return true;
}

function healAt(clips: Clip[], at: Rational): boolean {
  const i = clips.findIndex((c) => c.throughEdit && eq(c.in, at));
  if (i < 0) return false;
  clips[i] = { ...clips[i]!, throughEdit: false };
  canonicalise(clips);
  return true;
}

// The index of the clip a trim or roll names, when it plays and the time lies
// on the grid.
function editedClip(clips: readonly Clip[], id: number, to: Rational): number | null {
  const i = clips.findIndex((c) => c.id === id);
  return i < 0 || clips[i]!.struck || !onGrid(to) ? null : i;
}

// How far back a clip's start may go: over the struck clips just before it,
// but not into other material that ends before it.
function lowerTrimLimit(clips: readonly Clip[], index: number): Rational {
  const x = clips[index]!;
  let run = index;
  while (run > 0 && clips[run - 1]!.struck) run--;
  let own = x.in;
  for (let k = run; k < index; k++) own = min(own, clips[k]!.in);
  let other = ZERO;
  clips.forEach((c, k) => {
    if ((k < run || k > index) && le(c.out, x.in)) other = max(other, c.out);
  });
  return min(own, other);
}

function upperTrimLimit(clips: readonly Clip[], index: number, duration: Rational): Rational {
  const x = clips[index]!;
  let runEnd = index + 1;
  while (runEnd < clips.length && clips[runEnd]!.struck) runEnd++;
  let own = x.out;
  for (let k = index + 1; k < runEnd; k++) own = max(own, clips[k]!.out);
  let other = duration;
  clips.forEach((c, k) => {
    if ((k < index || k >= runEnd) && le(x.out, c.in)) other = min(other, c.in);
  });
  return max(own, other);
}

// A shortening trim strikes what it takes away: no silence goes with it, since
// the user placed the edge.
function trimAway(clips: Clip[], range: Range, ctx: EditContext, ids: IdSource): void {
  const before = snapshot(clips);
  strikeRange(clips, range, ids);
  applyBirth(clips, before, ctx.birth);
}

// A lengthening trim takes in the clips the edge sweeps over and cuts back a
// clip reaching into the swept range.
function extendEdge(clips: Clip[], id: number, start: boolean, to: Rational, ctx: EditContext): void {
  const grown = clips.find((c) => c.id === id)!;
  const swept: Range = start ? { start: to, end: grown.in } : { start: grown.out, end: to };
  const before = snapshot(clips);
  // An absorbed clip that started at `to` hands its through edit on.
  let through = false;
  const kept = clips.filter((c) => {
    const absorbed = c.id !== id && le(swept.start, c.in) && le(c.out, swept.end);
    if (absorbed && eq(c.in, to)) through = c.throughEdit;
    return !absorbed;
  });
  const reaching = kept.findIndex((c) => c.id !== id && lt(c.in, to) && lt(to, c.out));
  if (reaching >= 0) {
    const c = kept[reaching]!;
    kept[reaching] = start ? { ...c, out: to } : { ...c, in: to, throughEdit: false };
  }
  const g = kept.findIndex((c) => c.id === id);
  kept[g] = start ? { ...kept[g]!, in: to, throughEdit: through } : { ...kept[g]!, out: to };
  canonicalise(kept);
  applyBirth(kept, before, ctx.birth);
  clips.splice(0, clips.length, ...kept);
}

// TrimClipIn moves the start, TrimClipOut the end; a target on the other edge
// takes the whole clip away.
function trimClip(clips: Clip[], id: number, to: Rational, start: boolean, ctx: EditContext, ids: IdSource): boolean {
  const i = editedClip(clips, id, to);
  if (i === null) return false;
  const x = clips[i]!;
  const moving = start ? x.in : x.out;
  const pastOtherEdge = start ? lt(x.out, to) : lt(to, x.in);
  const pastLimit = start ? lt(to, lowerTrimLimit(clips, i)) : lt(upperTrimLimit(clips, i, ctx.duration), to);
  if (pastOtherEdge || pastLimit || eq(to, moving)) return false;
  const shortening = start ? lt(moving, to) : lt(to, moving);
  if (shortening) trimAway(clips, { start: min(moving, to), end: max(moving, to) }, ctx, ids);
  else extendEdge(clips, id, start, to, ctx);
  return true;
}

const overlapsRange = (c: Clip, r: Range) => lt(c.in, r.end) && lt(r.start, c.out);

// A roll moves the seam after the clip: its end and the next playing clip's
// start move the same way by the same amount.
function rollEdit(clips: Clip[], id: number, to: Rational, ctx: EditContext, ids: IdSource): boolean {
  const ia = editedClip(clips, id, to);
  if (ia === null) return false;
  let ib = ia + 1;
  while (ib < clips.length && clips[ib]!.struck) ib++;
  if (ib === clips.length) return false;
  const a = clips[ia]!;
  const b = clips[ib]!;
  if (le(to, a.in) || eq(to, a.out)) return false;
  let bStart: Rational;
  if (lt(to, a.out)) {
    const by = sub(a.out, to);
    if (lt(b.in, by)) return false;
    bStart = sub(b.in, by);
  } else {
    bStart = add(b.in, sub(to, a.out));
  }
  if (!lt(bStart, b.out)) return false;
  if (eq(a.out, b.in)) {
    // A through edit: only the shared point moves.
    clips[ia] = { ...a, out: to };
    clips[ib] = { ...b, in: to };
    return true;
  }
  const sweptA: Range = { start: min(a.out, to), end: max(a.out, to) };
  const sweptB: Range = { start: min(b.in, bStart), end: max(b.in, bStart) };
  const conflict = clips.some((c, k) =>
    k !== ia && k !== ib && !(ia < k && k < ib && c.struck) && (overlapsRange(c, sweptA) || overlapsRange(c, sweptB)));
  if (conflict) return false;
  // The shortening trim first, so the lengthening one may take what it cut.
  if (lt(a.out, to)) return trimClip(clips, b.id, bStart, true, ctx, ids) && trimClip(clips, a.id, to, false, ctx, ids);
  return trimClip(clips, a.id, to, false, ctx, ids) && trimClip(clips, b.id, bStart, true, ctx, ids);
}

// DeleteClips strikes each named clip's material.
function deleteClips(clips: Clip[], named: readonly number[], ctx: EditContext, ids: IdSource): boolean {
  if (named.length === 0 || named.some((id) => !clips.some((c) => c.id === id))) return false;
  const chosen = clips.filter((c) => named.includes(c.id));
  if (chosen.some((c) => c.struck)) return false;
  const before = snapshot(clips);
  for (const c of chosen) strikeRange(clips, { start: c.in, end: c.out }, ids);
  applyBirth(clips, before, ctx.birth);
  return true;
}

// MoveClips takes the run from `first` to `last` out and puts it back before
// `before` (null: at the end).
function moveClips(clips: Clip[], first: number, last: number, beforeId: number | null, ctx: EditContext): boolean {
  const i = clips.findIndex((c) => c.id === first);
  const l = clips.findIndex((c) => c.id === last);
  if (i < 0 || l < 0 || l < i) return false;
  let t = clips.length;
  if (beforeId !== null) {
    t = clips.findIndex((c) => c.id === beforeId);
    if (t < 0 || (i <= t && t <= l)) return false;
  }
  if (t === i || t === l + 1) return false;
  const before = snapshot(clips);
  const run = clips.splice(i, l - i + 1);
  clips.splice(t > l ? t - run.length : t, 0, ...run);
  canonicalise(clips);
  applyBirth(clips, before, ctx.birth);
  return true;
}

// The timeline after the command, or null when the engine would refuse it.
export function predictCommand(clips: readonly Clip[], command: TimelineCommand, ctx: EditContext, ids: IdSource): Clip[] | null {
  const next = [...clips];
  let done: boolean;
  switch (command.kind) {
    case 'BladeAt':
      done = bladeAt(next, command.at, ctx, ids);
      break;
    case 'HealAt':
      done = healAt(next, command.at);
      break;
    case 'TrimClipIn':
    case 'TrimClipOut':
      done = trimClip(next, command.clip, command.to, command.kind === 'TrimClipIn', ctx, ids);
      break;
    case 'RollEdit':
      done = rollEdit(next, command.clip, command.to, ctx, ids);
      break;
    case 'DeleteClips':
      done = deleteClips(next, command.clips, ctx, ids);
      break;
    case 'MoveClips':
      done = moveClips(next, command.first, command.last, command.before, ctx);
      break;
  }
  return done ? next : null;
}
