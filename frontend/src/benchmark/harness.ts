// The frame-timing harness, for automated runs. When the shell names a medium
// (harness_config), it imports it into a new untitled project, plays it from
// the start to its end, and pairs each "harness://frame" the shell sends with
// the time the page drew that frame; at the end it writes its summary to the
// program's standard error, one harness_report line each:
//   harness frames=<n> target_fps=<f>
//   harness decode_ms p50=<x> p95=<y> max=<z>
//   harness produced_to_drawn_ms p50=<x> p95=<y> max=<z>
//   harness interval_ms p50=<x> p95=<y>
//   harness done
// A failed step writes "harness error <why>" before "harness done".
import type { StoreApi, UseBoundStore } from 'zustand';
import { failureText, newUntitled } from '../app/project';
import { listenHost } from '../bridge/host';
import { harnessConfig, harnessReport } from '../bridge/shell';
import { isObject } from '../bridge/wire/json';
import { importFile } from '../import/importFlow';
import { play, seek } from '../playback/player';
import { usePlayback } from '../playback/store';
import { previewFrames } from '../preview/channel';

const kHarnessFrameEvent = 'harness://frame';

// What the shell tells of each frame it sent: `produced` is the wall-clock
// time in milliseconds since the Unix epoch.
export interface HarnessFrame {
  seq: number;
  produced: number;
  decodeMs: number;
  outputPtsNum: number;
  outputPtsDen: number;
  targetFps: number;
}

const kFrameFields: (keyof HarnessFrame)[] = ['seq', 'produced', 'decodeMs', 'outputPtsNum', 'outputPtsDen', 'targetFps'];

function readHarnessFrame(payload: unknown): HarnessFrame | null {
  if (!isObject(payload)) return null;
  return kFrameFields.every((key) => typeof payload[key] === 'number') ? (payload as unknown as HarnessFrame) : null;
}

// The nearest-rank percentile of values sorted ascending.
export function percentile(sorted: readonly number[], p: number): number | null {
  if (sorted.length === 0) return null;
  return sorted[Math.min(sorted.length, Math.max(1, Math.ceil((p / 100) * sorted.length))) - 1]!;
}

// Up to two decimals, without trailing zeros; "none" without a value.
function figure(value: number | null): string {
  return value === null ? 'none' : String(Number(value.toFixed(2)));
}

function spread(name: string, values: number[], points: [string, number][]): string {
  const sorted = [...values].sort((a, b) => a - b);
  return `harness ${name} ${points.map(([label, p]) => `${label}=${figure(percentile(sorted, p))}`).join(' ')}`;
}

const kThreePoints: [string, number][] = [['p50', 50], ['p95', 95], ['max', 100]];

// The summary of the frames the shell told of and the times (epoch ms, by
// frame seq) the page drew them; "harness done" is not among them.
export function harnessLines(frames: readonly HarnessFrame[], drawn: ReadonlyMap<number, number>): string[] {
  const targetFps = frames.length > 0 ? frames[frames.length - 1]!.targetFps : null;
  const latencies = frames.flatMap((f) => {
    const at = drawn.get(f.seq);
    return at === undefined ? [] : [at - f.produced];
  });
  const drawTimes = [...drawn.entries()].sort(([a], [b]) => a - b).map(([, at]) => at);
  const intervals = drawTimes.slice(1).map((at, i) => at - drawTimes[i]!);
  return [
    `harness frames=${frames.length} target_fps=${figure(targetFps)}`,
    spread('decode_ms', frames.map((f) => f.decodeMs), kThreePoints),
    spread('produced_to_drawn_ms', latencies, kThreePoints),
    spread('interval_ms', intervals, [['p50', 50], ['p95', 95]]),
  ];
}

// ---- The run ------------------------------------------------------------------

function epochNow(): number {
  return performance.timeOrigin + performance.now();
}

// Resolves true once the store's state holds, false after timeoutMs.
function until<S>(store: UseBoundStore<StoreApi<S>>, holds: (state: S) => boolean, timeoutMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    if (holds(store.getState())) {
      resolve(true);
      return;
    }
    const finish = (answer: boolean) => {
      clearTimeout(timer);
      unsubscribe();
      resolve(answer);
    };
    const unsubscribe = store.subscribe((state) => holds(state) && finish(true));
    const timer = setTimeout(() => finish(false), timeoutMs);
  });
}

// Limits that only stop a hang; a loaded machine imports and plays slowly.
const kProgrammeWaitMs = 120_000;
const kEndSlackMs = 120_000;
// The last frames' events may come after the clock has stopped.
const kTrailingEventsMs = 500;

// Imports and plays the medium while `collecting` is on; the failure's text.
async function importAndPlay(media: string, collecting: (on: boolean) => void): Promise<string | null> {
  const made = await newUntitled();
  if (!made.ok) return `new project: ${failureText(made.failure)}`;
  const imported = await importFile(media);
  if (imported !== 'imported') return `import: ${imported}`;
  if (!(await until(usePlayback, (s) => s.duration > 0, kProgrammeWaitMs))) return 'the recording has no length';
  await seek(0);
  collecting(true);
  await play();
  if (!usePlayback.getState().playing) return 'play failed';
  const { duration } = usePlayback.getState();
  const ended = await until(usePlayback, (s) => !s.playing, duration * 1000 * 10 + kEndSlackMs);
  await new Promise((resolve) => setTimeout(resolve, kTrailingEventsMs));
  collecting(false);
  return ended ? null : 'the play never ended';
}

export async function runFrameHarness(): Promise<void> {
  let media: unknown;
  try {
    media = await harnessConfig();
  } catch (error) {
    console.warn(`[harness] harness_config failed: ${String(error)}`);
    return;
  }
  if (typeof media !== 'string' || media === '') return;
  let on = false;
  const frames: HarnessFrame[] = [];
  const drawn = new Map<number, number>();
  const stopEvents = await listenHost<unknown>(kHarnessFrameEvent, (payload) => {
    const frame = on ? readHarnessFrame(payload) : null;
    if (frame) frames.push(frame);
  });
  // The video card draws a frame as it is delivered; the time is taken once
  // every surface has had it.
  const stopFrames = previewFrames.subscribe(({ header }) => {
    if (!on) return;
    queueMicrotask(() => {
      if (!drawn.has(header.seq)) drawn.set(header.seq, epochNow());
    });
  });
  let failure: string | null;
  try {
    failure = await importAndPlay(media, (collecting) => (on = collecting));
  } catch (error) {
    failure = String(error);
  } finally {
    stopEvents();
    stopFrames();
  }
  for (const line of failure === null ? harnessLines(frames, drawn) : [`harness error ${failure}`]) harnessReport(line);
  harnessReport('harness done');
}
