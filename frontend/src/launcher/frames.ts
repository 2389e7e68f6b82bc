// The launcher frames client: asks `launcher_frames` for the frames of the
// cards in view, each key (content hash and start) once. An answer older than
// the newest ask is dropped, and its keys are asked again with the next ask,
// since the shell gives up the older call's work.
import { create } from 'zustand';
import { launcherFrames } from '../bridge/shell';
import { type Tile, readTiles, sequence } from '../bridge/tiles';
import { logDroppedOnce } from '../bridge/log';
import { type LauncherFrameRef, frameKey } from './cards';

// A drawn tile, or null for a frame that will not come.
export type FrameResult = Tile | null;

export const useFrames = create<{ frames: ReadonlyMap<string, FrameResult> }>(() => ({ frames: new Map() }));

type Fetch = (frames: LauncherFrameRef[], reqSeq: number) => Promise<ArrayBuffer>;

export class FramesClient {
  private readonly asked = new Set<string>();
  private wanted: LauncherFrameRef[] = [];
  private newest = 0;
  private released = false;
  private newestSettled = true;
  private rejectionLogged = false;
  private readonly nextSeq = sequence();

  constructor(private readonly fetch: Fetch = launcherFrames) {}

  // The frames of the cards in view now.
  want(refs: LauncherFrameRef[]): void {
    this.wanted = refs;
    const known = useFrames.getState().frames;
    const fresh = new Map<string, LauncherFrameRef>();
    for (const ref of refs) {
      const key = frameKey(ref);
      if (!known.has(key) && !this.asked.has(key)) fresh.set(key, ref);
    }
    if (fresh.size === 0) return;
    const keys = [...fresh.keys()];
    for (const key of keys) this.asked.add(key);
    const reqSeq = this.nextSeq();
    this.newest = reqSeq;
    this.newestSettled = false;
    void this.ask([...fresh.values()], keys, reqSeq);
  }

  private async ask(refs: LauncherFrameRef[], keys: string[], reqSeq: number): Promise<void> {
    let tiles: FrameResult[];
    try {
      const read = readTiles(await this.fetch(refs, reqSeq), refs.length);
      if (!read.ok) logDroppedOnce('launcher frames buffer', read.why);
      tiles = read.ok ? read.tiles : keys.map(() => null);
    } catch (error) {
      if (!this.rejectionLogged) console.warn(`[launcher] launcher_frames refused: ${String(error)}`);
      this.rejectionLogged = true;
      tiles = keys.map(() => null);
    }
    for (const key of keys) this.asked.delete(key);
    if (reqSeq < this.newest) {
      this.released = true;
      if (this.newestSettled) this.askReleased();
      return;
    }
    useFrames.setState((s) => {
      const frames = new Map(s.frames);
      keys.forEach((key, i) => frames.set(key, tiles[i] ?? null));
      return { frames };
    });
    this.newestSettled = true;
    if (this.released) this.askReleased();
  }

  private askReleased(): void {
    this.released = false;
    this.want(this.wanted);
  }
}
