// The Timeline page's edits against a scripted engine: the nudge keys' repeat
// flags, and what a refusal does to the timeline and the undo list.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editsSettled, kHeldNudgeRefusedLine, kRejectedLine, resetHistory, useHistory } from '../edit/history';
import { toWire } from '../edit/rational';
import { type Clip, clipView } from '../edit/timeline';
import { reloadTranscript, resetEditor } from '../editor/store';
import { usePlayback } from '../playback/store';
import { type Deferred, type FakeHost, installFakeHost } from '../testing/fakeHost';
import { transcriptHost, transcriptReplies } from '../testing/transcript';
import { moveClip, splitAtPlayhead } from './edits';
import { listenTimelineKeys } from './keys';
import { select, useTimelinePage } from './store';

const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
const err = (code: string) => ({ id: 0, status: 'err', error: { code, message: `refused: ${code}` } });
const applied = () => ok({ kind: 'applied', inverse: {}, undo: { can_undo: true, can_redo: false } });

let host: FakeHost;
// What the engine holds: what the page showed when the engine last agreed.
let engineClips: Clip[] | null;
let script: Record<string, unknown[]>;
let stopKeys: () => void;
let loadedCount = 0;

interface Sent {
  op: string;
  repeat?: boolean;
  command?: { kind: string };
}
const sent = (): Sent[] => host.invokesOf('ipc').slice(loadedCount).map((a) => (a as { request: Sent }).request);
const flush = async () => {
  for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(0);
};
function hold(): Deferred {
  let resolve!: (value: unknown) => void;
  const promise = new Promise((res) => (resolve = res));
  return { promise, resolve, reject: () => undefined };
}
const press = (key: string, code: string, repeat = false, shiftKey = false) =>
  window.dispatchEvent(new KeyboardEvent('keydown', { key, code, repeat, shiftKey, bubbles: true, cancelable: true }));
const seamOut = () => useHistory.getState().timeline[0]!.out;

beforeEach(async () => {
  vi.useFakeTimers();
  host = installFakeHost();
  const loading = transcriptReplies(['Welcome', 'to', 'the', 'show']);
  transcriptHost(host, loading);
  script = {};
  engineClips = null;
  host.handle('ipc', (args) => {
    const request = (args as { request: Sent }).request;
    const queued = script[request.op]?.shift();
    if (queued !== undefined) return queued && typeof queued === 'object' && 'promise' in queued ? (queued as Deferred).promise : queued;
    if (request.op === 'getTimeline' && engineClips) return ok({ kind: 'timeline', clips: engineClips.map(clipView) });
    if (['applyCommand', 'nudgeCutEdge', 'moveRange'].includes(request.op)) {
      engineClips = useHistory.getState().timeline;
      return applied();
    }
    if (request.op in loading) return loading[request.op];
    return ok({ kind: 'ack' });
  });
  const loaded = reloadTranscript();
  await flush();
  await loaded;
  engineClips = useHistory.getState().timeline;
  stopKeys = listenTimelineKeys(() => undefined);
  // A blade at 1 s, agreed, and its seam selected.
  usePlayback.setState({ position: 1 });
  splitAtPlayhead();
  await flush();
  select({ kind: 'edge', edge: 'seam', clip: useHistory.getState().timeline[0]!.id });
  loadedCount = host.invokesOf('ipc').length;
});

afterEach(async () => {
  stopKeys();
  await flush();
  resetHistory();
  resetEditor();
  useTimelinePage.setState({ selection: null });
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('nudges', () => {
  it('a held "." sends repeat false, then true, true, as one undo entry; Shift moves ten frames', async () => {
    press('.', 'Period');
    press('.', 'Period', true);
    press('.', 'Period', true);
    await flush();
    const nudges = sent().filter((r) => r.op === 'nudgeCutEdge');
    expect(nudges.map((r) => [r.command?.kind, r.repeat])).toEqual([['RollEdit', false], ['RollEdit', true], ['RollEdit', true]]);
    expect(seamOut()).toMatchObject({ num: 103n, den: 100n });
    expect(useHistory.getState().undo).toHaveLength(2);
    press('>', 'Period', false, true);
    await flush();
    expect(seamOut()).toMatchObject({ num: 113n, den: 100n });
  });

  it('a refused held nudge resyncs with the engine and keeps the undo list', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    press('.', 'Period');
    await flush();
    script.nudgeCutEdge = [err('illegal_boundary_move')];
    press('.', 'Period', true);
    await flush();
    expect(warn).toHaveBeenCalledWith(kHeldNudgeRefusedLine);
    expect(warn).not.toHaveBeenCalledWith(kRejectedLine);
    const ops = sent().map((r) => r.op).filter((op) => op !== 'getWordTimeline');
    expect(ops.slice(ops.lastIndexOf('nudgeCutEdge'))).toEqual(['nudgeCutEdge', 'getTimeline']);
    expect(useHistory.getState().undo).toHaveLength(2);
    expect(seamOut()).toMatchObject({ num: 101n, den: 100n });
  });

  it('a refused single trim rolls back', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const before = useHistory.getState().timeline;
    select({ kind: 'edge', edge: 'out', clip: before[1]!.id });
    script.nudgeCutEdge = [err('illegal_boundary_move')];
    press(',', 'Comma');
    expect(useHistory.getState().timeline[1]!.out).toMatchObject({ num: 199n, den: 100n });
    await flush();
    expect(warn).toHaveBeenCalledWith(kRejectedLine);
    expect(useHistory.getState().timeline).toBe(before);
    expect(useHistory.getState().undo).toHaveLength(1);
  });

  it('an older refused edit fetches the timeline again', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const first = hold();
    script.nudgeCutEdge = [first];
    press('.', 'Period');
    await flush();
    select({ kind: 'edge', edge: 'in', clip: useHistory.getState().timeline[0]!.id });
    press('.', 'Period');
    first.resolve(err('illegal_boundary_move'));
    await flush();
    await editsSettled();
    const ops = sent().map((r) => r.op);
    expect(ops.indexOf('getTimeline')).toBeGreaterThan(0);
    expect(useHistory.getState().undo).toHaveLength(2);
  });
});

describe('the other timeline commands', () => {
  it('Delete on the through edit heals it; Delete on a clip strikes it; neither reaches the reader', async () => {
    const strike = vi.fn();
    const { registerAction } = await import('../app/actions');
    const { listenShortcuts } = await import('../app/shortcuts');
    const stops = [registerAction('strike', strike), listenShortcuts()];
    press('Delete', 'Delete');
    await flush();
    expect(useHistory.getState().timeline).toHaveLength(1);
    select({ kind: 'clip', clip: useHistory.getState().timeline[0]!.id });
    press('Delete', 'Delete');
    await flush();
    expect(useHistory.getState().timeline.map((c) => c.struck)).toEqual([true]);
    const commands = sent().filter((r) => r.op === 'applyCommand').map((r) => r.command?.kind);
    expect(commands).toEqual(['HealAt', 'DeleteClips']);
    expect(strike).not.toHaveBeenCalled();
    stops.forEach((stop) => stop());
  });

  it('a clip moved before another is sent as moveRange over its whole span', async () => {
    const [first, second] = useHistory.getState().timeline;
    expect(moveClip(second!.id, first!.id)).toBe(true);
    expect(useHistory.getState().timeline.map((c) => c.id)).toEqual([second!.id, first!.id]);
    await flush();
    const move = sent().find((r) => r.op === 'moveRange') as unknown as Record<string, unknown>;
    expect(move).toMatchObject({
      from: { clip: second!.id, at: toWire(second!.in) },
      to: { clip: second!.id, at: toWire(second!.out) },
      before: { clip: first!.id, at: toWire(first!.in) },
      origin: 'timeline',
    });
  });
});
