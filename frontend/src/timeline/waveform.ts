// The audio row's peaks. Two kinds: the whole source's, asked once per source
// as the engine's "waveform" scan and filled in from its progress events, and
// the visible windows', asked 60 ms after the view settles, one request per
// visible clip at one bucket per device pixel. Only the newest set of window
// answers is kept. Peaks are pictures of the source, so they move with trims
// and cuts without new requests.
import { request } from '../bridge/requests';
import { subscribe } from '../bridge/events';
import { replyOf, resultText } from '../editor/store';

export const kSettleMs = 60;
// The whole source's peaks: 20 a second, at most 20,000.
const kWholePerSecond = 20;
const kWholeMaxBuckets = 20_000;

export interface PeakSpan {
  startMicros: number;
  endMicros: number;
  peaks: number[];
}

export interface SourceWindow {
  startMicros: number;
  endMicros: number;
  buckets: number;
}

interface Whole {
  sourceId: number;
  buckets: number;
  durationMicros: number;
  peaks: number[];
  // The scan's progress while it runs; null once answered (or failed).
  fraction: number | null;
}

const toPeaks = (values: readonly (number | null)[]) => values.map((v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0));

export class Waveform {
  private whole: Whole | null = null;
  private spans: PeakSpan[] = [];
  private spansGeneration = 0;
  private generation = 0;
  private wantedKey = '';
  private askedKey = '';
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly stopEvents: () => void;
  // Told when there is something new to draw.
  changed: () => void = () => undefined;

  constructor() {
    this.stopEvents = subscribe((event) => {
      if (event.event !== 'scanProgress' || event.scan !== 'waveform' || !this.whole || this.whole.fraction === null) return;
      if (event.peaks) this.whole.peaks = toPeaks(event.peaks);
      this.whole.fraction = event.fraction;
      this.changed();
    });
  }

  stop(): void {
    this.stopEvents();
    this.reset();
  }

  // Another project: nothing asked or known. A scan still running is the
  // router's to cancel.
  reset(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.generation++;
    this.whole = null;
    this.spans = [];
    this.wantedKey = '';
    this.askedKey = '';
  }

  // The scan's progress for the line under the ruler, or null when none runs.
  scanFraction(): number | null {
    return this.whole?.fraction ?? null;
  }

  // Asks the whole source's peaks once per source.
  wantWhole(sourceId: number, durationMicros: number): void {
    if (this.whole?.sourceId === sourceId || durationMicros <= 0) return;
    const buckets = Math.max(1, Math.min(kWholeMaxBuckets, Math.round((durationMicros / 1e6) * kWholePerSecond)));
    const whole: Whole = { sourceId, buckets, durationMicros, peaks: [], fraction: 0 };
    this.whole = whole;
    this.spans = [];
    void request('getWaveformPeaks', { source_id: sourceId, buckets }).then((result) => {
      if (this.whole !== whole) return;
      const reply = replyOf(result, 'waveformPeaks');
      if (reply) whole.peaks = toPeaks(reply.peaks as (number | null)[]);
      else console.warn(`[timeline] no waveform for the source: ${resultText(result)}`);
      whole.fraction = null;
      this.changed();
    });
  }

  // The windows the view shows now; they are asked once they stay the same
  // for kSettleMs.
  wantWindows(sourceId: number, windows: readonly SourceWindow[]): void {
    const key = `${sourceId}|${windows.map((w) => `${w.startMicros}-${w.endMicros}-${w.buckets}`).join(',')}`;
    if (key === this.wantedKey) return;
    this.wantedKey = key;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      if (key !== this.askedKey) this.ask(key, sourceId, windows);
    }, kSettleMs);
  }

  private ask(key: string, sourceId: number, windows: readonly SourceWindow[]): void {
    this.askedKey = key;
    const generation = ++this.generation;
    for (const w of windows) {
      void request('getWaveformPeaks', { source_id: sourceId, buckets: w.buckets, start_micros: w.startMicros, end_micros: w.endMicros })
        .then((result) => {
          const reply = replyOf(result, 'waveformPeaks');
          if (generation !== this.generation || !reply) return;
          const span = { startMicros: w.startMicros, endMicros: w.endMicros, peaks: toPeaks(reply.peaks as (number | null)[]) };
          if (this.spansGeneration !== generation) {
            this.spans = [];
            this.spansGeneration = generation;
          }
          this.spans.push(span);
          this.changed();
        });
    }
  }

  // The loudest peak over a stretch of source time, from the window answer
  // that covers it, else from the whole source's peaks; null when neither has it.
  peakOver(startMicros: number, endMicros: number): number | null {
    const span = this.spans.find((s) => s.startMicros <= startMicros && endMicros <= s.endMicros);
    if (span) return loudest(span.peaks, span.startMicros, span.endMicros, startMicros, endMicros);
    const whole = this.whole;
    if (!whole || whole.peaks.length === 0) return null;
    // A scan still running has given the first buckets only.
    const covered = (whole.durationMicros * whole.peaks.length) / whole.buckets;
    if (startMicros >= covered) return null;
    return loudest(whole.peaks, 0, covered, startMicros, Math.min(endMicros, covered));
  }
}

// Of buckets spread evenly over [from, to), the loudest over [a, b).
function loudest(peaks: readonly number[], from: number, to: number, a: number, b: number): number {
  const per = (to - from) / peaks.length;
  const first = Math.max(0, Math.floor((a - from) / per));
  const last = Math.min(peaks.length - 1, Math.max(first, Math.ceil((b - from) / per) - 1));
  let top = 0;
  for (let i = first; i <= last; i++) top = Math.max(top, peaks[i]!);
  return top;
}

let page: Waveform | null = null;

// The page's one waveform, kept while the Timeline page comes and goes.
export function pageWaveform(): Waveform {
  page ??= new Waveform();
  return page;
}
