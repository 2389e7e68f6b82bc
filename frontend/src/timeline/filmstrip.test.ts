// The filmstrip client with fake timers and a scripted `thumbnails`: what a pan
// asks, what a height change drops, and the request numbers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ThumbnailAsk } from '../bridge/shell';
import { Filmstrip, kFilmstripSettleMs } from './filmstrip';

// A thumbnails reply of 2×1 tiles, one per time asked.
function reply(ask: ThumbnailAsk): ArrayBuffer {
  const tiles = ask.timesMicros.map((t, i) => ({ tMicros: t, ptsMicros: t, width: 2, height: 1, offset: i * 8, len: 8 }));
  const header = new TextEncoder().encode(JSON.stringify({ tiles }));
  const buffer = new ArrayBuffer(4 + header.length + tiles.length * 8);
  new DataView(buffer).setUint32(0, header.length, true);
  new Uint8Array(buffer, 4).set(header);
  return buffer;
}

let asks: ThumbnailAsk[];
let answers: ((value: ArrayBuffer) => void)[];
let strip: Filmstrip;

beforeEach(() => {
  vi.useFakeTimers();
  asks = [];
  answers = [];
  strip = new Filmstrip((ask) => {
    asks.push(ask);
    return new Promise((resolve) => answers.push(() => resolve(reply(ask))));
  }, () => 1_000);
});

afterEach(() => vi.useRealTimers());

const answerAll = async () => {
  answers.splice(0).forEach((answer) => answer(new ArrayBuffer(0)));
  await vi.advanceTimersByTimeAsync(0);
};

describe('the filmstrip', () => {
  it('a pan asks only for the times not cached, 60 ms after the last change', async () => {
    strip.want(7, 50, [0, 1000, 2000], 1000);
    await vi.advanceTimersByTimeAsync(kFilmstripSettleMs);
    await answerAll();
    strip.want(7, 50, [1000, 2000, 3000], 1000);
    await vi.advanceTimersByTimeAsync(kFilmstripSettleMs - 1);
    strip.want(7, 50, [2000, 3000, 4000], 1000);
    await vi.advanceTimersByTimeAsync(kFilmstripSettleMs - 1);
    expect(asks).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(asks.map((a) => a.timesMicros)).toEqual([[0, 1000, 2000], [3000, 4000]]);
    expect(asks[1]).toMatchObject({ sourceId: 7, heightPx: 50, snapMicros: 1000 });
    await answerAll();
    expect(strip.tile(7, 50, 4000)).toMatchObject({ width: 2, height: 1 });
  });

  it('an answer that comes after the tile height changed is dropped', async () => {
    strip.want(7, 50, [0], 1000);
    await vi.advanceTimersByTimeAsync(kFilmstripSettleMs);
    strip.want(7, 60, [0], 1000);
    await answerAll();
    expect(strip.tile(7, 50, 0)).toBeUndefined();
  });

  it('two requests in the same millisecond get increasing reqSeq', async () => {
    strip.want(7, 50, [0], 1000);
    await vi.advanceTimersByTimeAsync(kFilmstripSettleMs);
    strip.want(7, 50, [0, 5000], 1000);
    await vi.advanceTimersByTimeAsync(kFilmstripSettleMs);
    expect(asks.map((a) => a.timesMicros)).toEqual([[0], [5000]]);
    expect(asks[0]!.reqSeq).toBe(1_000_000);
    expect(asks[1]!.reqSeq).toBe(1_000_001);
  });

  it('a refused request draws nothing and is logged once', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const refusing = new Filmstrip(() => Promise.reject({ code: 'no_project_open', message: 'no project' }));
    for (const t of [0, 1000]) {
      refusing.want(7, 50, [t], 1000);
      await vi.advanceTimersByTimeAsync(kFilmstripSettleMs);
    }
    expect(refusing.tile(7, 50, 0)).toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
