// What the clips make of each word, by the engine's rule: a word is "kept"
// when no part of it is cut, "cut" when all of it is, else "partiallyCut";
// its cut part is "struck" where a struck clip holds it, "removed" where no
// clip does, "mixed" when both.
import type { CutKind, WordStatus } from '../editor/records';
import { type Rational, ZERO, addUnreduced, cmp, le, lt, max, min, subUnreduced } from './rational';
import type { Clip, Range, SourceWord, WordTimes } from './timeline';

export interface WordCut {
  status: WordStatus;
  cutKind?: CutKind;
}

// The clips' source spans sorted by start, each with its playing flag.
export interface Coverage {
  all: Range[];
  playing: Range[];
}

export function coverageOf(clips: readonly Clip[]): Coverage {
  const all = clips.map((c) => ({ start: c.in, end: c.out, struck: c.struck }));
  all.sort((a, b) => cmp(a.start, b.start));
  return { all, playing: all.filter((r) => !r.struck) };
}

// How much of [lo, hi) the sorted, disjoint spans cover.
function coveredWithin(spans: readonly Range[], lo: Rational, hi: Rational): Rational {
  let total = ZERO;
  if (!lt(lo, hi)) return total;
  let a = 0;
  let b = spans.length;
  while (a < b) {
    const mid = (a + b) >> 1;
    if (le(spans[mid]!.end, lo)) a = mid + 1;
    else b = mid;
  }
  for (let i = a; i < spans.length && lt(spans[i]!.start, hi); i++) {
    total = addUnreduced(total, subUnreduced(min(spans[i]!.end, hi), max(spans[i]!.start, lo)));
  }
  return total;
}

const isZero = (r: Rational) => r.num === 0n;

export function wordCut(word: SourceWord, coverage: Coverage, duration: Rational): WordCut {
  const length = subUnreduced(word.end, word.start);
  const kept = coveredWithin(coverage.playing, word.start, word.end);
  // What lies outside the playing clips within the source.
  const excluded = subUnreduced(subUnreduced(min(word.end, duration), word.start), kept);
  const status: WordStatus = isZero(excluded) ? 'kept' : cmp(excluded, length) === 0 ? 'cut' : 'partiallyCut';
  const present = coveredWithin(coverage.all, word.start, word.end);
  const struck = subUnreduced(present, kept);
  const removed = subUnreduced(length, present);
  const cut: WordCut = { status };
  if (!isZero(struck) && !isZero(removed)) cut.cutKind = 'mixed';
  else if (!isZero(struck)) cut.cutKind = 'struck';
  else if (!isZero(removed)) cut.cutKind = 'removed';
  return cut;
}

// The indices of the words that meet one of the ranges (ends included, for
// words of no length at a range's edge).
export function wordsMeeting(times: WordTimes, ranges: readonly Range[]): number[] {
  if (ranges.length === 0) return [];
  let lo = ranges[0]!.start;
  let hi = ranges[0]!.end;
  for (const r of ranges) {
    lo = min(lo, r.start);
    hi = max(hi, r.end);
  }
  return times.meeting(lo, hi);
}
