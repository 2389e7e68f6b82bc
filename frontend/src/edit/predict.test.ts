// The page's strike predictions against the engine's own edit: each case runs
// the same words and steps through vc-edit (VC_EDIT names it; the ctest
// frontend.edit_predictor does) and the predicted clips must be its
// timeline, provisional ids aside, and the derived word states its views.
import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import type { ClipView } from '../editor/records';
import { readClip, readWordView } from '../editor/records';
import { fromWire, rational } from './rational';
import { coverageOf, wordCut } from './status';
import {
  type Clip, type EditContext, type SourceWord, ProvisionalIds, WordTimes, clipFromView, clipView, crossfadeBirth, kDefaultCrossfade,
  predictRestoreStrike, predictToggleStrike,
} from './timeline';

const vcEdit = process.env.VC_EDIT;

interface ScriptWord {
  id: number;
  text: string;
  start: { num: number; den: number };
  end: { num: number; den: number };
}

type Step = { toggleStrikeWords: number[] } | { restoreStrikeWords: number[] };

// Words of 3/4 s after a gap of 1/4 s each, ids from 1; `pauseAfter` adds a
// pause after a word (a stretch of silence between clips of material).
function words(texts: string[], pauseAfter: Record<number, number> = {}): ScriptWord[] {
  let at = rational(1, 4);
  return texts.map((text, i) => {
    const start = at;
    const end = rational(start.num * 4n + 3n * start.den, start.den * 4n);
    at = rational(end.num * 4n + end.den * BigInt(1 + 4 * (pauseAfter[i + 1] ?? 0)), end.den * 4n);
    return { id: i + 1, text, start: { num: Number(start.num), den: Number(start.den) }, end: { num: Number(end.num), den: Number(end.den) } };
  });
}

const kTen = words(['So', 'um', 'today', 'we', 'talk', 'about', 'cutting', 'words', 'by', 'text']);
const kPaused = words(['One', 'two', 'three', 'four', 'five', 'six'], { 2: 1, 4: 1 });

interface Case {
  name: string;
  words: ScriptWord[];
  duration: { num: number; den: number };
  // Steps made first on both sides, then the ones compared after each.
  steps: Step[];
}

const cases: Case[] = [
  { name: 'one word', words: kTen, duration: { num: 11, den: 1 }, steps: [{ toggleStrikeWords: [3] }] },
  { name: 'the first word', words: kTen, duration: { num: 11, den: 1 }, steps: [{ toggleStrikeWords: [1] }] },
  { name: 'the last word, up to the end', words: kTen, duration: { num: 10, den: 1 }, steps: [{ toggleStrikeWords: [10] }] },
  {
    name: 'a range across two clips', words: kTen, duration: { num: 11, den: 1 },
    steps: [{ toggleStrikeWords: [4] }, { toggleStrikeWords: [3, 4, 5] }],
  },
  {
    name: 'words already struck, so un-strike', words: kTen, duration: { num: 11, den: 1 },
    steps: [{ toggleStrikeWords: [5, 6] }, { toggleStrikeWords: [5, 6] }],
  },
  {
    name: 'one struck word of two struck', words: kTen, duration: { num: 11, den: 1 },
    steps: [{ toggleStrikeWords: [5, 6] }, { toggleStrikeWords: [6] }],
  },
  {
    name: 'a mix of struck and kept words', words: kTen, duration: { num: 11, den: 1 },
    steps: [{ toggleStrikeWords: [2] }, { toggleStrikeWords: [7] }, { toggleStrikeWords: [1, 2, 3, 6, 7, 8] }],
  },
  {
    name: 'strikes beside pauses take the silence with them', words: kPaused, duration: { num: 9, den: 1 },
    steps: [{ toggleStrikeWords: [3] }, { toggleStrikeWords: [2] }, { toggleStrikeWords: [4, 5] }],
  },
  {
    name: 'a restore of struck words', words: kPaused, duration: { num: 9, den: 1 },
    steps: [{ toggleStrikeWords: [2, 3, 4] }, { restoreStrikeWords: [3] }, { restoreStrikeWords: [2, 3, 4] }],
  },
  {
    name: 'a restore with nothing struck changes nothing', words: kTen, duration: { num: 11, den: 1 },
    steps: [{ restoreStrikeWords: [4] }],
  },
];

function runEngine(c: Case, steps: Step[]): { clips: ClipView[]; views: ReturnType<typeof readWordView>[] } {
  const script = { source_duration: c.duration, words: c.words, steps: steps.map((s) => ({ ...s, origin: 'text' })) };
  const run = spawnSync(vcEdit ?? '', ['--wire', '--views', '--show', 'wire,views'], { input: JSON.stringify(script), encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`vc-edit: ${run.stderr}`);
  const lines = run.stdout.trim().split('\n').map((line) => JSON.parse(line) as { payload?: { kind?: string; clips?: unknown[]; views?: unknown[] } });
  const timeline = lines.find((l) => l.payload?.kind === 'timeline')?.payload?.clips ?? [];
  const views = lines.find((l) => l.payload?.kind === 'wordViews')?.payload?.views ?? [];
  return { clips: timeline.map((v) => readClip(v)!), views: views.map(readWordView) };
}

// Ids aside: the provisional ones stand for ids the engine gives later.
const withoutIds = (clips: readonly ClipView[]) => clips.map(({ id: _id, ...rest }) => rest);

describe.skipIf(!vcEdit)('the strike predictor against the engine', () => {
  it.each(cases)('$name', (c) => {
    const initial = runEngine(c, []).clips.map(clipFromView);
    const sourceWords: SourceWord[] = c.words.map((w) => ({ id: w.id, start: fromWire(w.start), end: fromWire(w.end) }));
    const ctx: EditContext = { words: sourceWords, times: new WordTimes(sourceWords), duration: fromWire(c.duration), birth: crossfadeBirth(kDefaultCrossfade) };
    const ids = new ProvisionalIds();
    let clips: Clip[] = initial;
    c.steps.forEach((step, k) => {
      const wordIds = 'toggleStrikeWords' in step ? step.toggleStrikeWords : step.restoreStrikeWords;
      const chosen = sourceWords.filter((w) => wordIds.includes(w.id));
      clips = ('toggleStrikeWords' in step ? predictToggleStrike : predictRestoreStrike)(clips, chosen, ctx, ids).clips;
      const engine = runEngine(c, c.steps.slice(0, k + 1));
      expect(withoutIds(clips.map(clipView)), `after step ${k + 1}`).toEqual(withoutIds(engine.clips));
      const coverage = coverageOf(clips);
      const derived = sourceWords.map((w) => wordCut(w, coverage, ctx.duration));
      const expected = engine.views.map((v) => (v!.cutKind ? { status: v!.status, cutKind: v!.cutKind } : { status: v!.status }));
      expect(derived, `word states after step ${k + 1}`).toEqual(expected);
    });
  });
});
