import { describe, expect, it } from 'vitest';
import { readTiles, sequence } from './tiles';

interface TileSpec {
  tMicros?: number;
  ptsMicros?: number;
  width: number;
  height: number;
  offset: number;
  len: number;
}

// The shell's layout: header length, header JSON, pixels.
function buffer(header: string | object, pixels = 0): ArrayBuffer {
  const json = new TextEncoder().encode(typeof header === 'string' ? header : JSON.stringify(header));
  const bytes = new Uint8Array(4 + json.length + pixels);
  new DataView(bytes.buffer).setUint32(0, json.length, true);
  bytes.set(json, 4);
  for (let i = 0; i < pixels; ++i) bytes[4 + json.length + i] = i % 251;
  return bytes.buffer;
}

const tile = (spec: TileSpec) => ({ tMicros: 0, ptsMicros: 0, ...spec });
const twoByOne = tile({ width: 2, height: 1, offset: 0, len: 8 });

describe('the tile buffer reader', () => {
  it.each([
    ['a buffer shorter than its length', new ArrayBuffer(3), undefined, 'has no header length'],
    ['a header past the end', buffer('{}').slice(0, 5), undefined, 'overruns the buffer'],
    ['a header that is not JSON', buffer('{"tiles": ['), undefined, 'not JSON'],
    ['a header without "tiles"', buffer({ frames: [] }), undefined, 'no "tiles" list'],
    ['a tile past the end', buffer({ tiles: [tile({ width: 2, height: 1, offset: 4, len: 8 })] }, 8), undefined, 'past the 8 pixel bytes'],
    ['len ≠ w×h×4', buffer({ tiles: [tile({ width: 2, height: 2, offset: 0, len: 8 })] }, 8), undefined, 'is not 2 × 2 × 4'],
    ['a tile without its width', buffer({ tiles: [{ tMicros: 0, ptsMicros: 0, height: 1, offset: 0, len: 0 }] }), undefined, 'is not {'],
    ['a tile count short of the frames asked', buffer({ tiles: [twoByOne] }, 8), 2, '1 tiles for 2 frames asked'],
  ])('refuses %s whole', (_, bytes, expected, why) => {
    const read = readTiles(bytes, expected);
    expect(read.ok).toBe(false);
    expect(read.ok ? '' : read.why).toContain(why);
  });

  it('reads each tile at its offset after the header; a 0×0 tile is a missing frame', () => {
    const tiles = [
      tile({ tMicros: 5, ptsMicros: 7, width: 2, height: 1, offset: 0, len: 8 }),
      tile({ tMicros: 9, ptsMicros: 9, width: 0, height: 0, offset: 8, len: 0 }),
      tile({ width: 1, height: 1, offset: 8, len: 4 }),
    ];
    const bytes = buffer({ tiles }, 12);
    const read = readTiles(bytes, 3);
    if (!read.ok) throw new Error(read.why);
    expect(read.tiles[1]).toBeNull();
    expect(read.tiles[0]).toMatchObject({ tMicros: 5, ptsMicros: 7, width: 2, height: 1 });
    expect([...read.tiles[0]!.rgba]).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect([...read.tiles[2]!.rgba]).toEqual([8, 9, 10, 11]);
  });

  it('reads an empty list of tiles', () => {
    expect(readTiles(buffer({ tiles: [] }), 0)).toEqual({ ok: true, tiles: [] });
  });
});

describe('request sequence numbers', () => {
  it('grow within one millisecond and follow the clock after it', () => {
    let now = 1_700_000_000_000;
    const next = sequence(() => now);
    const first = next();
    const second = next();
    expect(first).toBe(now * 1000);
    expect(second).toBe(first + 1);
    now += 1;
    expect(next()).toBe(now * 1000);
    now -= 5; // a clock set back never lowers them
    expect(next()).toBe(now * 1000 + 5001);
  });
});
