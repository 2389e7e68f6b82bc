// Preview frames onto a canvas. "rgba8" pixels go into an ImageData as they
// are; "nv12" is converted to RGBA first, by the header's colour space and
// range. A plain typed-array loop over lookup tables measured faster than a
// WebGL2 shader on the software GL of a machine without a GPU (the upload
// and read-back of llvmpipe cost more than the loop), and needs no context.
import type { ColorRange, ColorSpace, PreviewFrame } from './channel';

// The luma weights of red and blue; "srgb" shares BT.709's primaries.
const kWeights: Record<ColorSpace, { kr: number; kb: number }> = {
  bt601: { kr: 0.299, kb: 0.114 },
  bt709: { kr: 0.2126, kb: 0.0722 },
  srgb: { kr: 0.2126, kb: 0.0722 },
};

// Per code value, what it adds to R, G or B: luma, and chroma's share of each.
interface Tables {
  y: Float32Array;
  rFromCr: Float32Array;
  gFromCb: Float32Array;
  gFromCr: Float32Array;
  bFromCb: Float32Array;
}

const tablesMade = new Map<string, Tables>();

function tablesFor(space: ColorSpace, range: ColorRange): Tables {
  const key = `${space}/${range}`;
  const made = tablesMade.get(key);
  if (made) return made;
  const { kr, kb } = kWeights[space];
  const kg = 1 - kr - kb;
  const limited = range === 'limited';
  const yScale = limited ? 255 / 219 : 1;
  const cScale = limited ? 255 / 224 : 1;
  const tables: Tables = {
    y: new Float32Array(256),
    rFromCr: new Float32Array(256),
    gFromCb: new Float32Array(256),
    gFromCr: new Float32Array(256),
    bFromCb: new Float32Array(256),
  };
  for (let v = 0; v < 256; ++v) {
    tables.y[v] = (v - (limited ? 16 : 0)) * yScale;
    const c = (v - 128) * cScale;
    tables.rFromCr[v] = 2 * (1 - kr) * c;
    tables.gFromCb[v] = ((-2 * kb * (1 - kb)) / kg) * c;
    tables.gFromCr[v] = ((-2 * kr * (1 - kr)) / kg) * c;
    tables.bFromCb[v] = 2 * (1 - kb) * c;
  }
  tablesMade.set(key, tables);
  return tables;
}

// NV12 (a luma plane, then half-height rows of Cb, Cr pairs) to RGBA, into
// `out` (width × height × 4). The clamped array rounds and clamps each value.
export function nv12ToRgba(
  pixels: Uint8Array, width: number, height: number, space: ColorSpace, range: ColorRange,
  out: Uint8ClampedArray,
): void {
  const { y: yOf, rFromCr, gFromCb, gFromCr, bFromCb } = tablesFor(space, range);
  const chroma = width * height;
  const lastPair = Math.max(0, (width >> 1) - 1);
  for (let row = 0; row < height; ++row) {
    const lumaRow = row * width;
    const chromaRow = chroma + (row >> 1) * width;
    let o = lumaRow * 4;
    for (let x = 0; x < width; ++x) {
      const c = chromaRow + (Math.min(x >> 1, lastPair) << 1);
      const cb = pixels[c]!;
      const cr = pixels[c + 1]!;
      const luma = yOf[pixels[lumaRow + x]!]!;
      out[o] = luma + rFromCr[cr]!;
      out[o + 1] = luma + gFromCb[cb]! + gFromCr[cr]!;
      out[o + 2] = luma + bFromCb[cb]!;
      out[o + 3] = 255;
      o += 4;
    }
  }
}

// The canvas's own buffer for NV12 frames, kept while the size stays.
const converted = new WeakMap<HTMLCanvasElement, ImageData>();

function imageOf(canvas: HTMLCanvasElement, frame: PreviewFrame): ImageData {
  const { width, height, format, color_space: space, range } = frame.header;
  if (format === 'rgba8') {
    const { pixels } = frame;
    // Messages come in plain ArrayBuffers, never shared ones.
    const rgba = new Uint8ClampedArray(pixels.buffer as ArrayBuffer, pixels.byteOffset, width * height * 4);
    return new ImageData(rgba, width, height);
  }
  let image = converted.get(canvas);
  if (!image || image.width !== width || image.height !== height) {
    image = new ImageData(width, height);
    converted.set(canvas, image);
  }
  nv12ToRgba(frame.pixels, width, height, space, range, image.data);
  return image;
}

// Draws the frame at its own size; the canvas's style keeps its aspect
// ratio within the card (object-fit), letterboxed on the card's background.
export function drawFrame(canvas: HTMLCanvasElement, frame: PreviewFrame): void {
  const { width, height } = frame.header;
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  canvas.getContext('2d')?.putImageData(imageOf(canvas, frame), 0, 0);
}
