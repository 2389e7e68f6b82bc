// The Timeline page's command predictions against the engine's own edit: each
// case makes its setup steps in vc-edit (VC_EDIT names it; the ctest
// frontend.edit_predictor does), predicts one command from the timeline they
// leave, and the predicted clips must be the engine's after that command,
// provisional ids aside.
import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import type { ClipView } from '../editor/records';
import { readClip } from '../editor/records';
import { type Rational, add, fromWire, rational, sub } from './rational';
import {
  type Clip, type EditContext, type TimelineCommand, ProvisionalIds, WordTimes, clipFromView, clipView, commandWire,
  crossfadeBirth, kDefaultCrossfade, predictCommand,
} from './timeline';

const vcEdit = process.env.VC_EDIT;

// Ten words of 3/4 s after gaps of 1/4 s, in a source of 11 s.
const kWords = Array.from({ length: 10 }, (_, i) => ({
  id: i + 1,
  text: `w${i + 1}`,
  start: { num: 4 * i + 1, den: 4 },
  end: { num: i + 1, den: 1 },
}));
const kDuration = { num: 11, den: 1 };
const kFrame = rational(1, 30);

type Step = { apply: unknown } | { toggleStrikeWords: number[] };

function engineClips(steps: Step[]): ClipView[] {
  const script = { source_duration: kDuration, words: kWords, steps: steps.map((s) => ({ ...s, origin: 'timeline' })) };
  const run = spawnSync(vcEdit ?? '', ['--wire', '--show', 'steps,wire'], { input: JSON.stringify(script), encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`vc-edit: ${run.stderr}`);
  const lines = run.stdout.trim().split('\n').map((line) => JSON.parse(line) as { ok?: boolean; payload?: { kind?: string; clips?: unknown[] } });
  const refused = lines.find((l) => l.ok === false);
  if (refused) throw new Error(`vc-edit refused a step: ${JSON.stringify(refused)}`);
  return (lines.find((l) => l.payload?.kind === 'timeline')?.payload?.clips ?? []).map((v) => readClip(v)!);
}

const blade = (at: Rational): Step => ({ apply: commandWire({ kind: 'BladeAt', at }) });

interface Case {
  name: string;
  setup: Step[];
  command: (clips: readonly Clip[]) => TimelineCommand;
}

const cases: Case[] = [
  { name: 'a blade inside a clip', setup: [], command: () => ({ kind: 'BladeAt', at: rational(4) }) },
  { name: 'a heal of a through edit', setup: [blade(rational(4))], command: () => ({ kind: 'HealAt', at: rational(4) }) },
  {
    name: 'TrimClipIn one frame later', setup: [{ toggleStrikeWords: [3] }],
    command: (c) => ({ kind: 'TrimClipIn', clip: c[2]!.id, to: add(c[2]!.in, kFrame) }),
  },
  {
    name: 'TrimClipIn one frame earlier, over the struck clip', setup: [{ toggleStrikeWords: [3] }],
    command: (c) => ({ kind: 'TrimClipIn', clip: c[2]!.id, to: sub(c[2]!.in, kFrame) }),
  },
  {
    name: 'TrimClipOut one frame earlier', setup: [{ toggleStrikeWords: [3] }],
    command: (c) => ({ kind: 'TrimClipOut', clip: c[0]!.id, to: sub(c[0]!.out, kFrame) }),
  },
  {
    name: 'TrimClipOut one frame later', setup: [{ toggleStrikeWords: [3] }],
    command: (c) => ({ kind: 'TrimClipOut', clip: c[0]!.id, to: add(c[0]!.out, kFrame) }),
  },
  {
    name: 'a RollEdit across a cut', setup: [{ toggleStrikeWords: [3] }],
    command: (c) => ({ kind: 'RollEdit', clip: c[0]!.id, to: add(c[0]!.out, kFrame) }),
  },
  {
    name: 'a RollEdit of a through edit', setup: [blade(rational(4))],
    command: (c) => ({ kind: 'RollEdit', clip: c[0]!.id, to: sub(c[0]!.out, rational(5, 30)) }),
  },
  { name: 'DeleteClips of the second clip', setup: [blade(rational(4))], command: (c) => ({ kind: 'DeleteClips', clips: [c[1]!.id] }) },
  {
    name: 'a one-clip move before the first', setup: [blade(rational(3)), blade(rational(6))],
    command: (c) => ({ kind: 'MoveClips', first: c[2]!.id, last: c[2]!.id, before: c[0]!.id }),
  },
  {
    name: 'a one-clip move to the end', setup: [blade(rational(3)), blade(rational(6))],
    command: (c) => ({ kind: 'MoveClips', first: c[0]!.id, last: c[0]!.id, before: null }),
  },
];

const withoutIds = (clips: readonly ClipView[]) => clips.map(({ id: _id, ...rest }) => rest);

describe.skipIf(!vcEdit)('the clip command predictor against the engine', () => {
  it.each(cases)('$name', (c) => {
    const before = engineClips(c.setup).map(clipFromView);
    const words = kWords.map((w) => ({ id: w.id, start: fromWire(w.start), end: fromWire(w.end) }));
    const ctx: EditContext = { words, times: new WordTimes(words), duration: fromWire(kDuration), birth: crossfadeBirth(kDefaultCrossfade) };
    const command = c.command(before);
    const predicted = predictCommand(before, command, ctx, new ProvisionalIds());
    expect(predicted, 'the prediction').not.toBeNull();
    const engine = engineClips([...c.setup, { apply: commandWire(command) }]);
    expect(withoutIds(predicted!.map(clipView))).toEqual(withoutIds(engine));
  });
});
