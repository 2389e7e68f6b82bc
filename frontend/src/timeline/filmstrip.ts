// The video row's filmstrip: tiles side by side inside each clip, each the
// frame at its source time. Times not cached are asked with `thumbnails` 60 ms
// after the visible set stops changing; an answer is dropped when the source
// or the tile height changed meanwhile. The cache holds at most 64 MiB of
// pixels, the least recently drawn going first.
import { logDroppedOnce } from '../bridge/log';
import { type ThumbnailAsk, thumbnails } from '../bridge/shell';
import { type Tile, readTiles, sequence } from '../bridge/tiles';

export const kFilmstripSettleMs = 60;
export const kCacheBytes = 64 * 1024 * 1024;

// A tile, or null for a time without a picture (drawn as the row's background).
export type CachedTile = Tile | null;

type Fetch = (ask: ThumbnailAsk) => Promise<ArrayBuffer>;

const keyOf = (sourceId: number, height: number, micros: number) => `${sourceId}:${height}:${micros}`;

export class Filmstrip {
  // Insertion order is the drawing order: a drawn tile moves to the back.
  private readonly cache = new Map<string, CachedTile>();
  private bytes = 0;
  private readonly asking = new Set<string>();
  private wantedKey = '';
  private timer: ReturnType<typeof setTimeout> | null = null;
  private current: { sourceId: number; height: number } | null = null;
  private rejectionLogged = false;
  private readonly nextSeq: () => number;
  changed: () => void = () => undefined;

  constructor(private readonly fetch: Fetch = thumbnails, now: () => number = Date.now) {
    this.nextSeq = sequence(now);
  }

  // The tile for a time, when known; marks it drawn.
  tile(sourceId: number, height: number, micros: number): CachedTile | undefined {
    const key = keyOf(sourceId, height, micros);
    if (!this.cache.has(key)) return undefined;
    const tile = this.cache.get(key)!;
    this.cache.delete(key);
    this.cache.set(key, tile);
    return tile;
  }

  // The times the view shows now, at one tile height.
  want(sourceId: number, height: number, times: readonly number[], snapMicros: number): void {
    this.current = { sourceId, height };
    const key = `${sourceId}|${height}|${times.join(',')}`;
    if (key === this.wantedKey) return;
    this.wantedKey = key;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      const missing = times.filter((t) => {
        const k = keyOf(sourceId, height, t);
        return !this.cache.has(k) && !this.asking.has(k);
      });
      if (missing.length > 0) void this.ask(sourceId, height, missing, snapMicros);
    }, kFilmstripSettleMs);
  }

  // Another project: nothing known or waited for.
  reset(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.cache.clear();
    this.asking.clear();
    this.bytes = 0;
    this.wantedKey = '';
    this.current = null;
  }

  private async ask(sourceId: number, heightPx: number, timesMicros: number[], snapMicros: number): Promise<void> {
    const keys = timesMicros.map((t) => keyOf(sourceId, heightPx, t));
    keys.forEach((k) => this.asking.add(k));
    let tiles: CachedTile[] | null = null;
    try {
      const read = readTiles(await this.fetch({ sourceId, timesMicros, heightPx, snapMicros, reqSeq: this.nextSeq() }), timesMicros.length);
      if (read.ok) tiles = read.tiles;
      else logDroppedOnce('thumbnails buffer', read.why);
    } catch (error) {
      if (!this.rejectionLogged) console.warn(`[timeline] thumbnails refused: ${JSON.stringify(error)}`);
      this.rejectionLogged = true;
    }
    keys.forEach((k) => this.asking.delete(k));
    const now = this.current;
    if (!tiles || !now || now.sourceId !== sourceId || now.height !== heightPx) return;
    keys.forEach((k, i) => this.store(k, tiles![i] ?? null));
    this.changed();
  }

  private store(key: string, tile: CachedTile): void {
    this.cache.set(key, tile);
    this.bytes += tile?.rgba.byteLength ?? 0;
    for (const [oldest, old] of this.cache) {
      if (this.bytes <= kCacheBytes) break;
      this.cache.delete(oldest);
      this.bytes -= old?.rgba.byteLength ?? 0;
    }
  }
}

let page: Filmstrip | null = null;

// The page's one filmstrip, kept while the Timeline page comes and goes.
export function pageFilmstrip(): Filmstrip {
  page ??= new Filmstrip();
  return page;
}

// A tile's pixels as something a canvas can draw, made once per tile.
const drawable = new WeakMap<Tile, HTMLCanvasElement>();

export function tileImage(tile: Tile): HTMLCanvasElement | null {
  let image = drawable.get(tile);
  if (!image) {
    image = document.createElement('canvas');
    image.width = tile.width;
    image.height = tile.height;
    const context = image.getContext('2d');
    if (!context) return null;
    context.putImageData(new ImageData(new Uint8ClampedArray(tile.rgba), tile.width, tile.height), 0, 0);
    drawable.set(tile, image);
  }
  return image;
}
