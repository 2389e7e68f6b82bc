// Where the clips sit on the page's time axis, and the axis's mapping to
// pixels. Positions are ticks (254,016,000,000 a second) as JS numbers, good
// for drawing and ordering only; every time an edit or a seek sends is built
// exactly from the clips' rationals and whole ticks.
import { type Rational, add, eq, kTicksPerSecond, lt, rational, sub, ticksOf } from '../edit/rational';
import type { Clip } from '../edit/timeline';

export const kTicks = Number(kTicksPerSecond);

export interface LaidClip {
  clip: Clip;
  // Where it is drawn: programme time on the output axis, source time otherwise.
  start: number;
  end: number;
  // Its start in programme ticks, exact (a struck clip: where the programme
  // goes on after it).
  programmeStart: bigint;
  // A real cut (material removed) sits at its start, drawn as a notch.
  cutBefore: boolean;
}

export interface Layout {
  outputAxis: boolean;
  clips: LaidClip[]; // by start
  length: number; // ticks of the axis
}

const ticks = (t: Rational): bigint => ticksOf(t) ?? (t.num * kTicksPerSecond) / t.den;

// The output axis lays the playing clips end to end and leaves the struck out;
// the source axis draws every clip where its material lies. Both keep a
// reordered timeline's clips in their playing order, by start.
export function layOut(clips: readonly Clip[], outputAxis: boolean): Layout {
  const laid: LaidClip[] = [];
  let programme = 0n;
  let lastPlaying: Clip | null = null;
  let axisEnd = 0;
  for (const clip of clips) {
    const inTicks = ticks(clip.in);
    const length = ticks(clip.out) - inTicks;
    const cutBefore = !clip.struck && lastPlaying !== null && !eq(lastPlaying.out, clip.in);
    if (outputAxis) {
      if (clip.struck) continue;
      laid.push({ clip, start: Number(programme), end: Number(programme + length), programmeStart: programme, cutBefore });
    } else {
      laid.push({ clip, start: Number(inTicks), end: Number(inTicks + length), programmeStart: programme, cutBefore });
    }
    if (!clip.struck) {
      programme += length;
      lastPlaying = clip;
    }
    axisEnd = Math.max(axisEnd, laid[laid.length - 1]!.end);
  }
  if (!outputAxis) laid.sort((a, b) => a.start - b.start);
  return { outputAxis, clips: laid, length: outputAxis ? Number(programme) : axisEnd };
}

// ---- The view: a window of the axis at a zoom ----------------------------------------

export interface View {
  left: number; // ticks at x = 0
  pxPerSecond: number;
  width: number; // CSS pixels
}

export function timeToX(view: View, at: number): number {
  return ((at - view.left) / kTicks) * view.pxPerSecond;
}

// Whole ticks, so a time built from a pointer lies on the grid.
export function xToTicks(view: View, x: number): number {
  return Math.max(0, Math.round(view.left + (x / view.pxPerSecond) * kTicks));
}

// The laid clips the view shows, as indices [from, to): a binary search for
// the first clip ending after the left edge, then on until one starts past the
// right edge.
export function visibleClips(layout: Layout, view: View): [number, number] {
  const right = view.left + (view.width / view.pxPerSecond) * kTicks;
  const clips = layout.clips;
  let lo = 0;
  let hi = clips.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (clips[mid]!.end <= view.left) lo = mid + 1;
    else hi = mid;
  }
  let to = lo;
  while (to < clips.length && clips[to]!.start < right) to++;
  return [lo, to];
}

// The zoom that shows the whole axis in the width.
export function fitZoom(layout: Layout, width: number): number {
  const seconds = layout.length / kTicks;
  return seconds > 0 ? clampZoom(width / seconds) : kMaxPxPerSecond / 10;
}

export const kMinPxPerSecond = 0.01;
export const kMaxPxPerSecond = 4000;

export function clampZoom(pxPerSecond: number): number {
  return Math.min(kMaxPxPerSecond, Math.max(kMinPxPerSecond, pxPerSecond));
}

// Zooms by `factor` keeping the time under x where it is.
export function zoomAround(view: View, x: number, factor: number): View {
  const at = view.left + (x / view.pxPerSecond) * kTicks;
  const pxPerSecond = clampZoom(view.pxPerSecond * factor);
  return { ...view, pxPerSecond, left: Math.max(0, at - (x / pxPerSecond) * kTicks) };
}

// ---- Exact times ---------------------------------------------------------------------

// The nearest whole tick.
export function snapToGrid(t: Rational): Rational {
  const scaled = t.num * kTicksPerSecond * 2n + t.den;
  return rational(scaled / (2n * t.den), kTicksPerSecond);
}

export function fromTicks(whole: bigint | number): Rational {
  return rational(BigInt(whole), kTicksPerSecond);
}

// Programme seconds (the playhead) in whole ticks.
export function programmeTicks(seconds: number): bigint {
  return BigInt(Math.max(0, Math.round(seconds * kTicks)));
}

// The playing clip holding a programme time (its end belongs to the next);
// the last one for a time at or past the end.
export function clipAtProgramme(layout: Layout, at: bigint): LaidClip | null {
  let found: LaidClip | null = null;
  for (const laid of playingInOrder(layout)) {
    if (laid.programmeStart > at) break;
    found = laid;
  }
  return found;
}

function playingInOrder(layout: Layout): LaidClip[] {
  const playing = layout.clips.filter((l) => !l.clip.struck);
  return layout.outputAxis ? playing : playing.sort((a, b) => (a.programmeStart < b.programmeStart ? -1 : 1));
}

// The source time a clip plays at a programme time, counted from the clip's
// start (before its start or past its end too, for a trim to the playhead);
// never below 0.
export function sourceAtProgramme(laid: LaidClip, at: bigint): Rational {
  const offset = at - laid.programmeStart;
  if (offset >= 0n) return add(laid.clip.in, fromTicks(offset));
  const back = fromTicks(-offset);
  return lt(back, laid.clip.in) ? sub(laid.clip.in, back) : rational(0);
}

// A point of the axis as programme ticks: itself on the output axis; on the
// source axis, where the clip under it plays it (a struck clip: where the
// programme goes on).
export function axisToProgramme(layout: Layout, at: number): bigint {
  if (layout.outputAxis) return BigInt(Math.max(0, Math.round(at)));
  const laid = layout.clips.find((l) => l.start <= at && at < l.end);
  if (!laid) return 0n;
  return laid.clip.struck ? laid.programmeStart : laid.programmeStart + BigInt(Math.round(at - laid.start));
}

export function programmeToAxis(layout: Layout, at: bigint): number {
  if (layout.outputAxis) return Number(at);
  const laid = clipAtProgramme(layout, at);
  return laid ? laid.start + Number(at - laid.programmeStart) : 0;
}

// ---- The ruler -----------------------------------------------------------------------

// Steps in seconds; frames below a second.
const kSecondSteps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200];
const kFrameSteps = [1, 2, 5, 10];
export const kMinTickSpacingPx = 80;

export interface RulerStep {
  seconds: number;
  frames: boolean; // labels show frames
}

// The smallest step whose marks stand at least kMinTickSpacingPx apart.
export function rulerStep(pxPerSecond: number, fps: number): RulerStep {
  for (const n of kFrameSteps) {
    if (n < fps && (n / fps) * pxPerSecond >= kMinTickSpacingPx) return { seconds: n / fps, frames: true };
  }
  const found = kSecondSteps.find((s) => s * pxPerSecond >= kMinTickSpacingPx);
  return { seconds: found ?? kSecondSteps[kSecondSteps.length - 1]!, frames: false };
}

// "1:02:03", "02:03", and with frames "02:03:14".
export function rulerLabel(seconds: number, fps: number, frames: boolean): string {
  const two = (n: number) => String(n).padStart(2, '0');
  const frameCount = Math.round(seconds * fps);
  const whole = frames ? Math.floor(frameCount / fps) : Math.round(seconds);
  const clock = whole >= 3600
    ? `${Math.floor(whole / 3600)}:${two(Math.floor(whole / 60) % 60)}:${two(whole % 60)}`
    : `${two(Math.floor(whole / 60))}:${two(whole % 60)}`;
  return frames ? `${clock}:${two(frameCount - Math.round(whole * fps))}` : clock;
}

// ---- Source windows ------------------------------------------------------------------

// The source time (microseconds) a laid clip shows at an axis point.
export function sourceMicrosAt(laid: LaidClip, at: number): number {
  return ((Number(ticks(laid.clip.in)) + (at - laid.start)) / kTicks) * 1e6;
}

const kMinWindowBuckets = 16;

// The stretch of its source each visible clip shows, at one bucket per device
// pixel, for the clips at least kMinWindowBuckets pixels wide.
export function visibleWindows(layout: Layout, view: View, dpr: number): { startMicros: number; endMicros: number; buckets: number }[] {
  const [from, to] = visibleClips(layout, view);
  const right = view.left + (view.width / view.pxPerSecond) * kTicks;
  const windows = [];
  for (let i = from; i < to; i++) {
    const laid = layout.clips[i]!;
    const a = Math.max(laid.start, view.left);
    const b = Math.min(laid.end, right);
    const buckets = Math.round((timeToX(view, b) - timeToX(view, a)) * dpr);
    // Narrower stretches draw from the whole source's peaks: a zoom that shows
    // thousands of clips would otherwise ask thousands of windows.
    if (buckets < kMinWindowBuckets) continue;
    windows.push({ startMicros: Math.round(sourceMicrosAt(laid, a)), endMicros: Math.round(sourceMicrosAt(laid, b)), buckets });
  }
  return windows;
}

// Where a clip's filmstrip tiles sit in view, and the source time each shows:
// tiles side by side from the clip's start, so a pan keeps their times.
export function tileSlots(laid: LaidClip, view: View, tileWidthPx: number): { x: number; micros: number }[] {
  const tileTicks = (tileWidthPx / view.pxPerSecond) * kTicks;
  const right = view.left + (view.width / view.pxPerSecond) * kTicks;
  const slots = [];
  for (let k = Math.max(0, Math.floor((view.left - laid.start) / tileTicks)); ; k++) {
    const at = laid.start + k * tileTicks;
    if (at >= laid.end || at >= right) break;
    slots.push({ x: timeToX(view, at), micros: Math.round(sourceMicrosAt(laid, at)) });
  }
  return slots;
}
