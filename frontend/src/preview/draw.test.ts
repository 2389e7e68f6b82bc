import { describe, expect, it } from 'vitest';
import type { ColorRange, ColorSpace } from './channel';
import { nv12ToRgba } from './draw';

// The four luma values of a 2×2 frame, its one Cb, Cr pair, and the RGB that
// FFmpeg's swscale gives for them (accurate rounding, bit-exact).
const kCases: [ColorSpace, ColorRange, number[], number[]][] = [
  ['bt601', 'limited', [16, 235, 126, 60, 128, 128], [0, 0, 0, 255, 255, 255, 128, 128, 128, 51, 51, 51]],
  ['bt601', 'limited', [40, 100, 160, 220, 90, 200], [143, 0, 0, 213, 54, 21, 255, 124, 91, 255, 194, 161]],
  ['bt601', 'full', [16, 235, 126, 60, 128, 128], [16, 16, 16, 235, 235, 235, 126, 126, 126, 60, 60, 60]],
  ['bt601', 'full', [40, 100, 160, 220, 90, 200], [141, 2, 0, 201, 62, 33, 255, 122, 93, 255, 182, 153]],
  ['bt709', 'limited', [16, 235, 126, 60, 128, 128], [0, 0, 0, 255, 255, 255, 128, 128, 128, 51, 51, 51]],
  ['bt709', 'limited', [40, 100, 160, 220, 90, 200], [157, 0, 0, 227, 68, 18, 255, 137, 87, 255, 207, 157]],
  ['bt709', 'full', [16, 235, 126, 60, 128, 128], [16, 16, 16, 235, 235, 235, 126, 126, 126, 60, 60, 60]],
  ['bt709', 'full', [40, 100, 160, 220, 90, 200], [153, 13, 0, 213, 73, 29, 255, 133, 89, 255, 193, 149]],
];

describe('NV12 to RGBA', () => {
  it.each(kCases)('%s %s of %j', (space, range, nv12, rgb) => {
    const out = new Uint8ClampedArray(16);
    nv12ToRgba(new Uint8Array(nv12), 2, 2, space, range, out);
    for (let pixel = 0; pixel < 4; ++pixel) {
      for (let channel = 0; channel < 3; ++channel) {
        expect(Math.abs(out[pixel * 4 + channel]! - rgb[pixel * 3 + channel]!), `pixel ${pixel} channel ${channel}`)
          .toBeLessThanOrEqual(1);
      }
      expect(out[pixel * 4 + 3]).toBe(255);
    }
  });

  it('gives each 2×2 block its own chroma pair in a wider frame', () => {
    // 4×2: the left pair is neutral, the right one pure limited-range red.
    const nv12 = new Uint8Array([81, 81, 81, 81, 81, 81, 81, 81, 128, 128, 90, 240]);
    const out = new Uint8ClampedArray(32);
    nv12ToRgba(nv12, 4, 2, 'bt601', 'limited', out);
    expect([...out.subarray(0, 4)]).toEqual([76, 76, 76, 255]);
    expect([...out.subarray(8, 12)]).toEqual([254, 0, 0, 255]);
    expect([...out.subarray(16, 20)]).toEqual([76, 76, 76, 255]);
  });
});
