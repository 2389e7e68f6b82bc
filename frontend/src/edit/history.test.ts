// Optimistic strikes against scripted engine replies: what the reader shows
// before and after each answer, the lists, and the requests in the order they
// leave.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type Deferred, type FakeHost, installFakeHost } from '../testing/fakeHost';
import { transcriptHost, transcriptReplies } from '../testing/transcript';
import { reloadTranscript, resetEditor, useEditor } from '../editor/store';
import { type EditEntry, editsSettled, kRejectedLine, redoEdit, resetHistory, strikeWords, undoEdit, useHistory } from './history';
import { fromMillis } from './rational';
import {
  type Clip, type EditContext, WordTimes, clipFromView, clipView, crossfadeBirth, kDefaultCrossfade, predictToggleStrike,
} from './timeline';

const kWords = ['Welcome', 'to', 'the', 'show'];
const ids = (n: number[]) => n.map((i) => 100 + i);

// The engine as these tests need it: the same strike rule over its own clips,
// with ids counted up from the next free one.
class EngineDouble {
  clips: Clip[];
  nextId = 2;
  constructor() {
    const replies = transcriptReplies(kWords);
    const timeline = (replies.getTimeline as { payload: { clips: Parameters<typeof clipFromView>[0][] } }).payload;
    this.clips = timeline.clips.map(clipFromView);
  }
  ctx(): EditContext {
    const words = kWords.map((_, i) => ({ id: 100 + i, start: fromMillis(i * 500), end: fromMillis(i * 500 + 500) }));
    return {
      words,
      times: new WordTimes(words),
      duration: fromMillis(2000),
      birth: crossfadeBirth(kDefaultCrossfade),
    };
  }
  strike(wordIds: number[]) {
    const made: number[] = [];
    const source = { next: () => (made.push(this.nextId), this.nextId++) };
    const words = this.ctx().words.filter((w) => wordIds.includes(w.id));
    this.clips = predictToggleStrike(this.clips, words, this.ctx(), source).clips;
    return ok({ kind: 'applied', inverse: {}, undo: { can_undo: true, can_redo: false }, timeline: { recorded: {}, clipIds: made, clips: this.timeline() } });
  }
  timeline() {
    return this.clips.map(clipView);
  }
  timelineReply() {
    return ok({ kind: 'timeline', clips: this.timeline() });
  }
}

const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
const err = (code: string, message: string) => ({ id: 0, status: 'err', error: { code, message } });

let host: FakeHost;
let engine: EngineDouble;
// Replies by operation: a value, a function of the request, or a deferred the
// test settles.
type Scripted = unknown | ((request: { words?: number[] }) => unknown) | Deferred;
let script: Record<string, Scripted[]>;

// The requests after the load, but the refresh of the words' programme times.
const kNotEdits = ['getPrimarySource', 'getWordViews', 'getWordTimeline', 'getSpeakers'];
let loadedCount = 0;
function sent(): { op: string; words?: number[] }[] {
  return host.invokesOf('ipc').slice(loadedCount).map((a) => (a as { request: { op: string; words?: number[] } }).request)
    .filter((r) => !kNotEdits.includes(r.op));
}
const opsSent = () => sent().map((r) => r.op);
const statuses = () => useEditor.getState().words.map((w) => w.status);
const flush = async () => {
  for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(0);
};
function hold(): Deferred {
  let resolve!: (value: unknown) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(async () => {
  vi.useFakeTimers();
  host = installFakeHost();
  engine = new EngineDouble();
  const loading = transcriptReplies(kWords);
  script = {};
  transcriptHost(host, loading);
  host.handle('ipc', (args) => {
    const request = (args as { request: { op: string; words?: number[] } }).request;
    const queued = script[request.op]?.shift();
    if (queued === undefined) {
      if (request.op === 'getTimeline') return engine.timelineReply();
      if (request.op in loading) return loading[request.op];
      return ok({ kind: 'ack' });
    }
    if (queued === 'fault') return Promise.reject('the host went away');
    if (typeof queued === 'function') return (queued as (r: typeof request) => unknown)(request);
    if (queued && typeof queued === 'object' && 'promise' in queued) return (queued as Deferred).promise;
    return queued;
  });
  const loaded = reloadTranscript();
  await flush();
  await loaded;
  loadedCount = host.invokesOf('ipc').length;
});

afterEach(async () => {
  await flush();
  resetHistory();
  resetEditor();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a strike', () => {
  it('shows at once, before the request has left', async () => {
    const reply = hold();
    script.toggleStrikeWords = [reply];
    strikeWords(ids([1]));
    expect(statuses()).toEqual(['kept', 'cut', 'kept', 'kept']);
    expect(useHistory.getState().undo).toHaveLength(1);
    await flush();
    expect(opsSent()).toEqual(['toggleStrikeWords']);
    expect(sent()[0]).toMatchObject({ words: [101], origin: 'text' });
    reply.resolve(engine.strike(ids([1])));
    await flush();
    expect(statuses()).toEqual(['kept', 'cut', 'kept', 'kept']);
  });

  it.each([
    ['refused by the engine', () => err('invalid_command', 'no')],
    ['lost to a transport fault', () => 'fault'],
  ])('when the newest is %s, rolls back: the words and the undo list as before', async (_, reply) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    script.toggleStrikeWords = [reply()];
    strikeWords(ids([1]));
    await flush();
    expect(statuses()).toEqual(['kept', 'kept', 'kept', 'kept']);
    expect(useHistory.getState().undo).toEqual([]);
    expect(warn).toHaveBeenCalledWith(kRejectedLine);
    expect(opsSent()).toEqual(['toggleStrikeWords']);
  });

  it('when an older one is refused, fetches the timeline and keeps the newer strike', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const first = hold();
    const second = hold();
    script.toggleStrikeWords = [first, second];
    strikeWords(ids([0]));
    strikeWords(ids([2]));
    expect(statuses()).toEqual(['cut', 'kept', 'cut', 'kept']);
    await flush();
    first.resolve(err('invalid_command', 'no'));
    await flush();
    second.resolve(engine.strike(ids([2])));
    await flush();
    expect(opsSent()).toEqual(['toggleStrikeWords', 'toggleStrikeWords', 'getTimeline']);
    expect(statuses()).toEqual(['kept', 'kept', 'cut', 'kept']);
    expect(useHistory.getState().undo).toHaveLength(1);
  });

  it('takes the engine ids for its provisional ones, and a later strike builds on them', async () => {
    const reply = hold();
    script.toggleStrikeWords = [reply, (r: { words?: number[] }) => engine.strike(r.words ?? [])];
    strikeWords(ids([1]));
    const provisional = useHistory.getState().timeline.map((c) => c.id);
    expect(provisional).toEqual([-1, -2, 1]);
    await flush();
    reply.resolve(engine.strike(ids([1])));
    await flush();
    expect(useHistory.getState().timeline.map((c) => c.id)).toEqual([2, 3, 1]);
    expect((useHistory.getState().undo[0] as EditEntry).after.map((c) => c.id)).toEqual([2, 3, 1]);
    strikeWords(ids([3]));
    expect(useHistory.getState().timeline.map((c) => c.id)).toEqual([2, 3, 1, -3]);
    await flush();
    expect(useHistory.getState().timeline.map((c) => c.id)).toEqual([2, 3, 1, 4]);
    expect(useHistory.getState().timeline.map(clipView)).toEqual(engine.timeline());
  });

  it('three quick strikes leave one at a time, in order, each after the one before settled', async () => {
    const replies = [hold(), hold(), hold()];
    script.toggleStrikeWords = [...replies];
    strikeWords(ids([0]));
    strikeWords(ids([1]));
    strikeWords(ids([3]));
    expect(statuses()).toEqual(['cut', 'cut', 'kept', 'cut']);
    for (const [k, words] of [[0], [1], [3]].entries()) {
      await flush();
      expect(sent().map((r) => r.words)).toEqual([[100], [101], [103]].slice(0, k + 1));
      replies[k]!.resolve(engine.strike(ids(words)));
    }
    await flush();
    await editsSettled();
    expect(opsSent()).toEqual(['toggleStrikeWords', 'toggleStrikeWords', 'toggleStrikeWords']);
    expect(useHistory.getState().timeline.map(clipView)).toEqual(engine.timeline());
  });
});

describe('undo and redo', () => {
  it('show the states at once, then send undo, then redo, with a timeline fetch after each', async () => {
    script.toggleStrikeWords = [(r: { words?: number[] }) => engine.strike(r.words ?? [])];
    strikeWords(ids([2]));
    await flush();
    const struck = engine.timeline();
    const unstruck = transcriptReplies(kWords).getTimeline;
    const undo = hold();
    const redo = hold();
    script.undo = [undo];
    script.redo = [redo];
    script.getTimeline = [unstruck, ok({ kind: 'timeline', clips: struck })];

    undoEdit();
    expect(statuses()).toEqual(['kept', 'kept', 'kept', 'kept']);
    expect(useHistory.getState()).toMatchObject({ undo: [], redo: [expect.anything()] });
    await flush();
    expect(opsSent()).toEqual(['toggleStrikeWords', 'undo']);
    undo.resolve(ok({ kind: 'undoRedo', changed: true, undo: { can_undo: false, can_redo: true } }));
    await flush();
    expect(opsSent()).toEqual(['toggleStrikeWords', 'undo', 'getTimeline']);

    redoEdit();
    expect(statuses()).toEqual(['kept', 'kept', 'cut', 'kept']);
    await flush();
    redo.resolve(ok({ kind: 'undoRedo', changed: true, undo: { can_undo: true, can_redo: false } }));
    await flush();
    expect(opsSent()).toEqual(['toggleStrikeWords', 'undo', 'getTimeline', 'redo', 'getTimeline']);
    expect(statuses()).toEqual(['kept', 'kept', 'cut', 'kept']);
    expect(useHistory.getState()).toMatchObject({ undo: [expect.anything()], redo: [] });
  });

  it('an undo of a strike the engine then refuses is not sent', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const reply = hold();
    script.toggleStrikeWords = [reply];
    strikeWords(ids([1]));
    undoEdit();
    await flush();
    reply.resolve(err('invalid_command', 'no'));
    await flush();
    expect(opsSent()).not.toContain('undo');
    expect(statuses()).toEqual(['kept', 'kept', 'kept', 'kept']);
    expect(useHistory.getState()).toMatchObject({ undo: [], redo: [] });
  });
});
