// The timeline's picture as numbers: where times fall at a zoom, how the
// output axis lays the clips, which clips a view culls to, and that every
// time the page builds from a pointer or the playhead lies on the tick grid.
import { describe, expect, it } from 'vitest';
import { kTicksPerSecond, rational } from '../edit/rational';
import type { Clip } from '../edit/timeline';
import {
  type View, axisToProgramme, clipAtProgramme, fromTicks, kTicks, layOut, programmeTicks, rulerLabel, rulerStep, snapToGrid,
  sourceAtProgramme, timeToX, visibleClips, xToTicks,
} from './layout';

const clip = (id: number, inS: number, outS: number, struck = false): Clip => ({
  id, in: rational(inS * 1000, 1000), out: rational(outS * 1000, 1000), struck, throughEdit: false, tail: null, zoom: null,
});

describe('time and x', () => {
  it.each([
    { pxPerSecond: 10, left: 0, seconds: 3, x: 30 },
    { pxPerSecond: 100, left: 1, seconds: 3, x: 200 },
    { pxPerSecond: 2400, left: 2.5, seconds: 3, x: 1200 },
  ])('at $pxPerSecond px/s from $left s, $seconds s is at x $x', ({ pxPerSecond, left, seconds, x }) => {
    const view: View = { left: left * kTicks, pxPerSecond, width: 800 };
    expect(timeToX(view, seconds * kTicks)).toBeCloseTo(x, 6);
    expect(xToTicks(view, x)).toBe(seconds * kTicks);
  });
});

describe('the axes', () => {
  const clips = [clip(1, 0, 2), clip(2, 2, 3, true), clip(3, 3, 5), clip(4, 7, 8)];

  it('the output axis lays the playing clips end to end, notches the cuts and skips the struck', () => {
    const layout = layOut(clips, true);
    expect(layout.clips.map((l) => [l.clip.id, l.start / kTicks, l.end / kTicks, l.cutBefore])).toEqual([
      [1, 0, 2, false], [3, 2, 4, true], [4, 4, 5, true],
    ]);
    expect(layout.length).toBe(5 * kTicks);
  });

  it('the source axis keeps every clip where its material lies', () => {
    const layout = layOut(clips, false);
    expect(layout.clips.map((l) => [l.clip.id, l.start / kTicks, l.end / kTicks])).toEqual([[1, 0, 2], [2, 2, 3], [3, 3, 5], [4, 7, 8]]);
    expect(Number(axisToProgramme(layout, 4 * kTicks)) / kTicks).toBe(3);
  });

  it('a reordered timeline plays in its list order', () => {
    const layout = layOut([clip(5, 4, 6), clip(6, 0, 4)], true);
    expect(layout.clips.map((l) => [l.clip.id, l.start / kTicks])).toEqual([[5, 0], [6, 2]]);
    const at = clipAtProgramme(layout, programmeTicks(3))!;
    expect(at.clip.id).toBe(6);
    expect(sourceAtProgramme(at, programmeTicks(3))).toEqual(rational(1));
  });
});

describe('culling', () => {
  // 2,000 clips of one second each, with every third one struck.
  const many = Array.from({ length: 2000 }, (_, i) => clip(i + 1, i, i + 1, i % 3 === 2));

  it.each([
    { axis: 'output', outputAxis: true, left: 100.5, width: 300, pxPerSecond: 20 },
    { axis: 'source', outputAxis: false, left: 1500, width: 1000, pxPerSecond: 2 },
    { axis: 'output', outputAxis: true, left: 0, width: 10, pxPerSecond: 1 },
  ])('returns exactly the clips in view ($axis axis, from $left s)', ({ outputAxis, left, width, pxPerSecond }) => {
    const layout = layOut(many, outputAxis);
    const view: View = { left: left * kTicks, width, pxPerSecond };
    const right = view.left + (width / pxPerSecond) * kTicks;
    const expected = layout.clips.filter((l) => l.end > view.left && l.start < right).map((l) => l.clip.id);
    const [from, to] = visibleClips(layout, view);
    expect(layout.clips.slice(from, to).map((l) => l.clip.id)).toEqual(expected);
    expect(expected.length).toBeGreaterThan(0);
  });
});

describe('exact times', () => {
  // A seeded generator, so a failure can be run again.
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const onGrid = (den: bigint) => kTicksPerSecond % den === 0n;

  it('every time built from a pointer or the playhead has a denominator that divides the ticks', () => {
    const layout = layOut([clip(1, 0, 4), clip(2, 5.5, 9), clip(3, 12.25, 20)], true);
    for (let k = 0; k < 1000; k++) {
      const view: View = { left: random() * 5 * kTicks, pxPerSecond: 1 + random() * 3000, width: 1200 };
      const fromPointer = fromTicks(axisToProgramme(layout, xToTicks(view, random() * view.width)));
      const playhead = programmeTicks(random() * 16.75);
      const fromPlayhead = sourceAtProgramme(clipAtProgramme(layout, playhead)!, playhead);
      const nudged = snapToGrid(rational(BigInt(Math.floor(random() * 1e6)), 2997n));
      for (const t of [fromPointer, fromPlayhead, nudged]) expect(onGrid(t.den), `${t.num}/${t.den}`).toBe(true);
    }
  });
});

describe('the ruler', () => {
  it.each([
    { pxPerSecond: 2400, fps: 30, step: 1 / 30, label: '00:01:15' },
    { pxPerSecond: 100, fps: 30, step: 1, label: '00:01' },
    { pxPerSecond: 0.5, fps: 25, step: 300, label: '1:00:00' },
  ])('at $pxPerSecond px/s a mark every $step s', ({ pxPerSecond, fps, step, label }) => {
    const chosen = rulerStep(pxPerSecond, fps);
    expect(chosen.seconds).toBeCloseTo(step, 9);
    const at = step < 1 ? 1.5 : step === 1 ? 1 : 3600;
    expect(rulerLabel(at, fps, chosen.frames)).toBe(label);
  });
});
