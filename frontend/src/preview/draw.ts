// Preview frames onto the video card's canvas. "rgba8" pixels go into an
// ImageData as they are; "nv12" is converted to RGBA first, by the header's
// colour space and range, in a typed-array loop over fixed-point tables.
// Measured against a WebGL2 shader on this system's software GL (the
// benchmark in bench/page keeps it as a yardstick), the loop drew a 1280×720
// frame about as fast, and it needs no second canvas: a canvas keeps the one
// kind of context it first gave, and RGBA frames need a 2D one.
import type { ColorRange, ColorSpace, PreviewFrame } from './channel';

// The luma weights of red and blue; "srgb" shares BT.709's primaries.
const kWeights: Record<ColorSpace, { kr: number; kb: number }> = {
  bt601: { kr: 0.299, kb: 0.114 },
  bt709: { kr: 0.2126, kb: 0.0722 },
  srgb: { kr: 0.2126, kb: 0.0722 },
};

// Y'CbCr to R'G'B', in code values: luma = (Y − yOffset) × yScale, chroma =
// (C − 128) × cScale, then R = luma + rCr·Cr, G = luma + gCb·Cb + gCr·Cr,
// B = luma + bCb·Cb.
export interface ColourMatrix {
  yOffset: number;
  yScale: number;
  cScale: number;
  rCr: number;
  gCb: number;
  gCr: number;
  bCb: number;
}

export function colourMatrix(space: ColorSpace, range: ColorRange): ColourMatrix {
  const { kr, kb } = kWeights[space];
  const kg = 1 - kr - kb;
  const limited = range === 'limited';
  return {
    yOffset: limited ? 16 : 0,
    yScale: limited ? 255 / 219 : 1,
    cScale: limited ? 255 / 224 : 1,
    rCr: 2 * (1 - kr),
    gCb: (-2 * kb * (1 - kb)) / kg,
    gCr: (-2 * kr * (1 - kr)) / kg,
    bCb: 2 * (1 - kb),
  };
}

// ---- The loop ---------------------------------------------------------------

// Fixed point with 8 fraction bits: per code value, what it adds to R, G or
// B, so that a pixel costs lookups and additions only.
const kFraction = 256;
// Sums reach from about −300 to 560: the clamp to 0..255 is a table too.
const kClampOffset = 512;
const kClamp = Uint8ClampedArray.from({ length: 1536 }, (_, i) => i - kClampOffset);

interface Tables {
  y: Int32Array;
  rFromCr: Int32Array;
  gFromCb: Int32Array;
  gFromCr: Int32Array;
  bFromCb: Int32Array;
}

const tablesMade = new Map<string, Tables>();

function tablesFor(space: ColorSpace, range: ColorRange): Tables {
  const key = `${space}/${range}`;
  const made = tablesMade.get(key);
  if (made) return made;
  const m = colourMatrix(space, range);
  const table = (f: (v: number) => number) => Int32Array.from({ length: 256 }, (_, v) => Math.round(f(v) * kFraction));
  const chroma = (coefficient: number) => table((v) => coefficient * (v - 128) * m.cScale);
  const tables: Tables = {
    // Half a unit for rounding, and the clamp table's offset, go in with luma.
    y: table((v) => (v - m.yOffset) * m.yScale + kClampOffset + 0.5),
    rFromCr: chroma(m.rCr),
    gFromCb: chroma(m.gCb),
    gFromCr: chroma(m.gCr),
    bFromCb: chroma(m.bCb),
  };
  tablesMade.set(key, tables);
  return tables;
}

// NV12 (a luma plane, then half-height rows of Cb, Cr pairs) to RGBA, into
// `out` (width × height × 4), one 32-bit word per pixel (little-endian RGBA).
export function nv12ToRgba(
  pixels: Uint8Array, width: number, height: number, space: ColorSpace, range: ColorRange,
  out: Uint8ClampedArray,
): void {
  const { y: yOf, rFromCr, gFromCb, gFromCr, bFromCb } = tablesFor(space, range);
  const words = new Uint32Array(out.buffer, out.byteOffset, width * height);
  const clamp = kClamp;
  const pixel = (luma: number, rc: number, gc: number, bc: number) =>
    (0xff000000 | (clamp[(luma + bc) >> 8]! << 16) | (clamp[(luma + gc) >> 8]! << 8) | clamp[(luma + rc) >> 8]!) >>> 0;
  // Each chroma pair serves a 2×2 block; an odd last column or row takes
  // the pair before it.
  for (let row = 0; row < height; row += 2) {
    const chromaRow = width * height + Math.min(row >> 1, Math.max(0, (height >> 1) - 1)) * width;
    const top = row * width;
    // The row below, or the same row again when there is none.
    const below = row + 1 < height ? top + width : top;
    for (let x = 0; x < width; x += 2) {
      const c = chromaRow + Math.min(x, Math.max(0, width - 2));
      const cb = pixels[c]!;
      const cr = pixels[c + 1]!;
      const rc = rFromCr[cr]!;
      const gc = gFromCb[cb]! + gFromCr[cr]!;
      const bc = bFromCb[cb]!;
      words[top + x] = pixel(yOf[pixels[top + x]!]!, rc, gc, bc);
      words[below + x] = pixel(yOf[pixels[below + x]!]!, rc, gc, bc);
      if (x + 1 < width) {
        words[top + x + 1] = pixel(yOf[pixels[top + x + 1]!]!, rc, gc, bc);
        words[below + x + 1] = pixel(yOf[pixels[below + x + 1]!]!, rc, gc, bc);
      }
    }
  }
}

// Draws the frame at its own size; the canvas's style keeps its aspect
// ratio within the card (object-fit), letterboxed on the card's background.
const converted = new WeakMap<HTMLCanvasElement, ImageData>();

export function drawFrame(canvas: HTMLCanvasElement, frame: PreviewFrame): void {
  const { width, height, format, color_space: space, range } = frame.header;
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  let image: ImageData;
  if (format === 'rgba8') {
    // Messages come in plain ArrayBuffers, never shared ones.
    const { pixels } = frame;
    image = new ImageData(new Uint8ClampedArray(pixels.buffer as ArrayBuffer, pixels.byteOffset, width * height * 4), width, height);
  } else {
    const kept = converted.get(canvas);
    image = kept?.width === width && kept.height === height ? kept : new ImageData(width, height);
    converted.set(canvas, image);
    nv12ToRgba(frame.pixels, width, height, space, range, image.data);
  }
  canvas.getContext('2d')?.putImageData(image, 0, 0);
}
