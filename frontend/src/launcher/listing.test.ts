import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../testing/fakeHost';
import { kCoreEvent } from '../bridge/events';
import { type LauncherEntry, orderCards } from './cards';
import { FramesClient, useFrames } from './frames';
import { kPeekBatchMs, refreshListing, stopListing, useListing } from './listing';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const entry = (path: string, modified_ms: number | null): LauncherEntry => ({
  path, name: path.slice(1), in_library: true, available: true, modified_ms,
});

const peekEvent = (request_id: number, path: string, modified_ms: number) => ({
  event: 'launcherPeek', request_id, path, failure: null,
  peek: { name: path.slice(1), modified_ms, opening_words: 'Hello there', output_duration_micros: 61_000_000, frame: null, degraded: null },
});

afterEach(() => {
  stopListing();
  vi.useRealTimers();
});

describe('the launcher list client', () => {
  it('gives two listings in the same millisecond distinct, increasing ids', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_700_000_000_000);
    const host = installFakeHost().answer('launcher_list', { request_id: 0, library_dir: '/l', entries: [] });
    await refreshListing();
    await refreshListing();
    const [first, second] = host.invokesOf('launcher_list') as [{ requestId: number }, { requestId: number }];
    expect(first.requestId).toBeGreaterThanOrEqual(1_700_000_000_000 * 1000);
    expect(second.requestId).toBeGreaterThan(first.requestId);
  });

  it('merges a peek that arrives before the listing, and drops the peeks of another listing', async () => {
    const host = installFakeHost();
    const list = host.defer('launcher_list');
    const listing = refreshListing();
    await settle();
    const { requestId } = host.invokesOf('launcher_list')[0] as { requestId: number };
    host.emit(kCoreEvent, peekEvent(requestId, '/b', 50));
    host.emit(kCoreEvent, peekEvent(requestId - 1, '/a', 99));
    list.resolve({ request_id: requestId, library_dir: '/', entries: [entry('/a', 10), entry('/b', 20)] });
    await listing;
    host.emit(kCoreEvent, peekEvent(requestId, '/a', 5));
    await new Promise((resolve) => setTimeout(resolve, kPeekBatchMs + 50));
    const { entries, peeks, status } = useListing.getState();
    expect(status).toBe('listed');
    expect(orderCards(entries, peeks).map((card) => [card.entry.path, card.peek && 'peek' in card.peek && card.peek.peek.modified_ms])).toEqual([
      ['/b', 50],
      ['/a', 5],
    ]);
  });

  it('shows the shell’s refusal', async () => {
    installFakeHost().reject('launcher_list', { code: 'io', message: 'could not locate documents directory: gone' });
    await refreshListing();
    expect(useListing.getState()).toMatchObject({ status: 'failed', error: 'could not locate documents directory: gone' });
  });
});

// A buffer of one 1×1 tile per ask, or 0×0 ones.
function frames(count: number, missing = false): ArrayBuffer {
  const tiles = Array.from({ length: count }, (_, i) => ({
    tMicros: 0, ptsMicros: 0, width: missing ? 0 : 1, height: missing ? 0 : 1, offset: missing ? 0 : i * 4, len: missing ? 0 : 4,
  }));
  const json = new TextEncoder().encode(JSON.stringify({ tiles }));
  const bytes = new Uint8Array(4 + json.length + (missing ? 0 : count * 4));
  new DataView(bytes.buffer).setUint32(0, json.length, true);
  bytes.set(json, 4);
  return bytes.buffer;
}

const ref = (hash: string, start = 0) => ({ content_hash: hash, source_path: `/m/${hash}.mp4`, start_micros: start });

describe('the launcher frames client', () => {
  afterEach(() => useFrames.setState({ frames: new Map() }));

  it('asks each key once, and never again once drawn', async () => {
    const asks: string[][] = [];
    const client = new FramesClient(async (refs) => {
      asks.push(refs.map((r) => `${r.content_hash}-${r.start_micros}`));
      return frames(refs.length);
    });
    client.want([ref('aa'), ref('bb')]);
    client.want([ref('bb'), ref('aa')]);
    await settle();
    client.want([ref('aa'), ref('bb'), ref('aa', 5)]);
    await settle();
    client.want([ref('aa', 5), ref('bb')]);
    expect(asks).toEqual([['aa-0', 'bb-0'], ['aa-5']]);
    expect([...useFrames.getState().frames.keys()].sort()).toEqual(['aa-0', 'aa-5', 'bb-0']);
  });

  it('drops an answer older than the newest ask, and asks its keys again', async () => {
    const answers: ((buffer: ArrayBuffer) => void)[] = [];
    const seqs: number[] = [];
    const client = new FramesClient(
      (_, reqSeq) => new Promise((resolve) => { seqs.push(reqSeq); answers.push(resolve); }),
    );
    client.want([ref('aa')]);
    client.want([ref('aa'), ref('bb')]);
    expect(seqs[1]).toBeGreaterThan(seqs[0]!);
    answers[1]!(frames(1));
    await settle();
    answers[0]!(frames(1));
    await settle();
    expect(useFrames.getState().frames.has('aa-0')).toBe(false);
    expect(answers).toHaveLength(3); // aa asked again
    answers[2]!(frames(1));
    await settle();
    expect(useFrames.getState().frames.get('aa-0')).not.toBeNull();
  });

  it('leaves the cards empty on a refusal or a bad buffer, logging each once', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let answer: () => Promise<ArrayBuffer> = () => Promise.reject({ code: 'io', message: 'no cache directory: x' });
    const client = new FramesClient(() => answer());
    client.want([ref('aa')]);
    await settle();
    client.want([ref('aa'), ref('bb')]);
    await settle();
    answer = async () => frames(1); // one tile for the two asked
    client.want([ref('cc'), ref('dd')]);
    await settle();
    client.want([ref('ee'), ref('ff')]);
    await settle();
    const shown = useFrames.getState().frames;
    expect(['aa-0', 'bb-0', 'cc-0', 'dd-0'].map((key) => shown.get(key))).toEqual([null, null, null, null]);
    expect(warn.mock.calls.filter(([line]) => String(line).includes('launcher_frames refused'))).toHaveLength(1);
    expect(warn.mock.calls.filter(([line]) => String(line).includes('launcher frames buffer'))).toHaveLength(1);
    warn.mockRestore();
  });
});
