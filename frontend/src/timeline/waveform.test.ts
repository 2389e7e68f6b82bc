// The audio row's peaks against a scripted engine, with fake timers: the
// windows asked after the view settles, the newest answer kept, and the whole
// source's peaks filling in from the scan's progress.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { kCoreEvent } from '../bridge/events';
import { type Deferred, type FakeHost, installFakeHost } from '../testing/fakeHost';
import { Waveform, kSettleMs } from './waveform';

let host: FakeHost;
let waveform: Waveform;
const peaks = (value: number, n: number) => ({ id: 0, status: 'ok', payload: { kind: 'waveformPeaks', peaks: Array(n).fill(value), sample_rate: 48000, frames: 0 } });
const asked = () => host.invokesOf('ipc').map((a) => (a as { request: Record<string, unknown> }).request);
const flush = async () => {
  for (let i = 0; i < 10; i++) await vi.advanceTimersByTimeAsync(0);
};

beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost();
  waveform = new Waveform();
});

afterEach(() => {
  waveform.stop();
  vi.useRealTimers();
});

describe('window peaks', () => {
  it('are asked only once the view has stayed the same for 60 ms', async () => {
    waveform.wantWindows(7, [{ startMicros: 0, endMicros: 1_000_000, buckets: 100 }]);
    await vi.advanceTimersByTimeAsync(kSettleMs - 10);
    waveform.wantWindows(7, [{ startMicros: 500_000, endMicros: 1_500_000, buckets: 100 }]);
    await vi.advanceTimersByTimeAsync(kSettleMs - 10);
    expect(asked()).toEqual([]);
    await vi.advanceTimersByTimeAsync(10);
    expect(asked()).toEqual([expect.objectContaining({ op: 'getWaveformPeaks', source_id: 7, buckets: 100, start_micros: 500_000, end_micros: 1_500_000 })]);
  });

  it.each([['the second first', [1, 0]], ['the first first', [0, 1]]])(
    'of two windows asked in a row, only the second answer is drawn (%s)',
    async (_, order) => {
      const answers: Deferred[] = [host.defer('ipc'), host.defer('ipc')];
      waveform.wantWindows(7, [{ startMicros: 0, endMicros: 1_000_000, buckets: 10 }]);
      await vi.advanceTimersByTimeAsync(kSettleMs);
      waveform.wantWindows(7, [{ startMicros: 2_000_000, endMicros: 3_000_000, buckets: 10 }]);
      await vi.advanceTimersByTimeAsync(kSettleMs);
      for (const k of order) {
        answers[k]!.resolve(peaks(k === 0 ? 0.25 : 0.75, 10));
        await flush();
      }
      expect(waveform.peakOver(2_100_000, 2_200_000)).toBe(0.75);
      expect(waveform.peakOver(100_000, 200_000)).toBeNull();
    },
  );
});

describe('the whole source', () => {
  it('fills in from the scan progress, then the answer; the progress line goes', async () => {
    const answer = host.defer('ipc');
    waveform.wantWhole(7, 10_000_000);
    waveform.wantWhole(7, 10_000_000);
    await flush();
    expect(asked()).toEqual([{ id: expect.any(Number), op: 'getWaveformPeaks', source_id: 7, buckets: 200 }]);
    expect(waveform.scanFraction()).toBe(0);
    host.emit(kCoreEvent, { event: 'scanProgress', scan: 'waveform', fraction: 0.25, peaks: Array(50).fill(0.5) });
    expect(waveform.scanFraction()).toBe(0.25);
    expect(waveform.peakOver(0, 100_000)).toBe(0.5);
    expect(waveform.peakOver(5_000_000, 5_100_000)).toBeNull();
    host.emit(kCoreEvent, { event: 'scanProgress', scan: 'waveform', fraction: 0.5, peaks: [...Array(50).fill(0.5), ...Array(50).fill(0.2)] });
    expect(waveform.peakOver(3_000_000, 3_100_000)).toBe(0.2);
    answer.resolve(peaks(0.9, 200));
    await flush();
    expect(waveform.scanFraction()).toBeNull();
    expect(waveform.peakOver(9_000_000, 9_100_000)).toBe(0.9);
  });
});
