// The binary buffers of `thumbnails` and `launcher_frames`: a 4-byte
// little-endian header length, the UTF-8 JSON header {"tiles": [...]}, then
// the tiles' RGBA pixels back to back. A buffer that does not read is refused
// whole: one bad tile means the header cannot be trusted for the others.
import { readHeadered } from './headered';
import { isObject } from './wire/json';

export interface TileHeader {
  tMicros: number;
  ptsMicros: number;
  width: number;
  height: number;
  offset: number;
  len: number;
}

// A tile with its pixels, or null for a frame the shell could not give
// (a launcher frame 0 wide or 0 high).
export interface Tile {
  tMicros: number;
  ptsMicros: number;
  width: number;
  height: number;
  rgba: Uint8ClampedArray;
}

export type TilesRead = { ok: true; tiles: (Tile | null)[] } | { ok: false; why: string };

const refuse = (why: string): TilesRead => ({ ok: false, why });

const kTileFields = ['tMicros', 'ptsMicros', 'width', 'height', 'offset', 'len'] as const;
const kSizes = ['width', 'height', 'offset', 'len'] as const;

function isTileHeader(value: unknown): value is TileHeader {
  if (!isObject(value)) return false;
  if (!kTileFields.every((field) => Number.isSafeInteger(value[field]))) return false;
  return kSizes.every((field) => (value[field] as number) >= 0);
}

// Reads the buffer; `expected` is the number of tiles asked for, when the
// reply must hold exactly one per ask (launcher frames).
export function readTiles(buffer: ArrayBuffer, expected?: number): TilesRead {
  const read = readHeadered(buffer);
  if (!read.ok) return refuse(read.why);
  const { header, payloadStart: pixelsStart } = read;
  if (!isObject(header) || !Array.isArray(header.tiles)) return refuse('the header has no "tiles" list');
  const pixelsLength = buffer.byteLength - pixelsStart;
  if (expected !== undefined && header.tiles.length !== expected) {
    return refuse(`${header.tiles.length} tiles for ${expected} frames asked`);
  }
  const tiles: (Tile | null)[] = [];
  for (const [index, tile] of header.tiles.entries()) {
    if (!isTileHeader(tile)) return refuse(`tile ${index} is not {${kTileFields.join(', ')}}`);
    if (tile.len !== tile.width * tile.height * 4) {
      return refuse(`tile ${index}: len ${tile.len} is not ${tile.width} × ${tile.height} × 4`);
    }
    if (tile.offset + tile.len > pixelsLength) {
      return refuse(`tile ${index} ends at ${tile.offset + tile.len}, past the ${pixelsLength} pixel bytes`);
    }
    if (tile.width === 0 || tile.height === 0) {
      tiles.push(null);
      continue;
    }
    tiles.push({
      tMicros: tile.tMicros,
      ptsMicros: tile.ptsMicros,
      width: tile.width,
      height: tile.height,
      rgba: new Uint8ClampedArray(buffer, pixelsStart + tile.offset, tile.len),
    });
  }
  return { ok: true, tiles };
}

// Request ids and reqSeq: max(previous + 1, now in ms × 1000), so that ids
// grow across reloads of the page and stay distinct within one millisecond.
export function sequence(now: () => number = Date.now): () => number {
  let previous = 0;
  return () => {
    previous = Math.max(previous + 1, now() * 1000);
    return previous;
  };
}

// Paints the tile on the canvas, scaled to the canvas's own size.
export function drawTile(canvas: HTMLCanvasElement, tile: Tile): void {
  const context = canvas.getContext('2d');
  if (!context) return;
  const source = document.createElement('canvas');
  source.width = tile.width;
  source.height = tile.height;
  const sourceContext = source.getContext('2d');
  if (!sourceContext) return;
  sourceContext.putImageData(new ImageData(new Uint8ClampedArray(tile.rgba), tile.width, tile.height), 0, 0);
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
}
