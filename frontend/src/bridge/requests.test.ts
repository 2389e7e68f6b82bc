import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { RequestClient, type StallWarning, kStallMessage } from './requests';
import type { OpName, OpRequests } from './wire/requests';

const ack = (id: number) => ({ id, status: 'ok', payload: { kind: 'undoRedo', changed: false, undo: { can_undo: false, can_redo: false } } });
const idOf = (args: unknown) => (args as { request: { id: number } }).request.id;

let host: FakeHost;
let warnings: StallWarning[];
let reporting: boolean;
let client: RequestClient;

beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost();
  warnings = [];
  reporting = true;
  client = new RequestClient({ enabled: () => reporting, report: (w) => warnings.push(w) });
});

afterEach(() => {
  client.dispose();
  vi.useRealTimers();
});

// Sends op and gives the function that settles it with an ok reply.
function pending<O extends OpName>(op: O, fields: OpRequests[O]) {
  const deferred = host.defer('ipc');
  const result = client.request(op, fields);
  return { result, settle: (payload: unknown) => deferred.resolve({ id: 0, status: 'ok', payload }) };
}

describe('stall reports', () => {
  it('reports a request that settles at 9 s once, at 9 s', async () => {
    const { settle } = pending('getTimeline', {});
    await vi.advanceTimersByTimeAsync(8_999);
    expect(warnings).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    settle({ kind: 'timeline', clips: [] });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(warnings).toHaveLength(1);
    expect(warnings[0]?.message).toBe(kStallMessage);
    expect(warnings[0]?.tags).toEqual({ 'stall.op_count': '1', 'stall.ops': 'getTimeline', 'stall.oldest_op': 'getTimeline' });
  });

  it('gives a transcription of 3 minutes no warning', async () => {
    const { result, settle } = pending('transcribe', { source_id: 1, model_id: 'tiny', models_dir: '/m' });
    await vi.advanceTimersByTimeAsync(180_000);
    settle({ kind: 'transcribed', word_count: 1, non_speech_count: 0, detected_language: null });
    await result;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(warnings).toHaveLength(0);
  });

  it('counts every overrun of one episode in one warning', async () => {
    pending('getTimeline', {});
    pending('getTimeline', {});
    await vi.advanceTimersByTimeAsync(300);
    pending('undo', {});
    await vi.advanceTimersByTimeAsync(8_000);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(warnings).toHaveLength(1);
    const [warning] = warnings;
    expect(warning?.tags['stall.ops']).toBe('getTimeline×2,undo');
    expect(warning?.tags['stall.op_count']).toBe('2');
    expect(warning?.extras).toMatchObject({
      stalled_ops: { getTimeline: 2, undo: 1 },
      stalled_dispatches: 3,
      budgets_ms: [8_000],
      inflight_count: 3,
      episode_span_ms: 300,
    });
  });

  it('lists six ops then the rest, sorted budgets and at most 40 in flight', async () => {
    const ops: OpName[] = ['undo', 'redo', 'getTimeline', 'getSpeakers', 'getLabels', 'getChapters', 'getClip', 'play'];
    for (const op of ops) pending(op, {});
    pending('getTimeline', {});
    for (let i = 0; i < 36; ++i) pending('getWordViews', {});
    await vi.advanceTimersByTimeAsync(7_990);
    pending('exportAudio', { source_id: 1, format: 'wav', output_path: '/o/a.wav' });
    // Only the first 45 overrun; the export's budget is far off still.
    await vi.advanceTimersByTimeAsync(1_100);
    expect(warnings).toHaveLength(1);
    const [warning] = warnings;
    expect(warning?.tags['stall.ops']).toBe('getWordViews×36,getTimeline×2,getChapters,getClip,getLabels,getSpeakers,+3');
    expect(warning?.extras.inflight_count).toBe(46);
    expect(warning?.extras.inflight_ops).toHaveLength(40);
    expect(warning?.extras.oldest_inflight_ms).toBeGreaterThanOrEqual(9_000);
  });

  it('keeps every budget of the episode, sorted', async () => {
    pending('exportVideo', { source_id: 1, output_path: '/o/v.mp4' });
    await vi.advanceTimersByTimeAsync(174_500);
    pending('getTimeline', {});
    await vi.advanceTimersByTimeAsync(8_000);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(warnings).toHaveLength(1);
    expect(warnings[0]?.extras.budgets_ms).toEqual([8_000, 182_000]);
    expect(warnings[0]?.tags['stall.oldest_op']).toBe('exportVideo');
  });

  it('sends nothing while crash reporting is off', async () => {
    reporting = false;
    pending('undo', {});
    await vi.advanceTimersByTimeAsync(20_000);
    expect(warnings).toHaveLength(0);
  });

  it('measures event-loop lag only while the page is visible', async () => {
    const visibility = vi.spyOn(document, 'visibilityState', 'get');
    host.answer('ipc', ack(0));
    await client.request('undo', {});
    // A tick that fires 700 ms late while hidden, then one 300 ms late while visible.
    visibility.mockReturnValue('hidden');
    vi.setSystemTime(Date.now() + 700);
    await vi.advanceTimersByTimeAsync(1_000);
    visibility.mockReturnValue('visible');
    vi.setSystemTime(Date.now() + 300);
    await vi.advanceTimersByTimeAsync(1_000);
    const slow = host.defer('ipc');
    void client.request('undo', {});
    await vi.advanceTimersByTimeAsync(9_000);
    slow.resolve(ack(1));
    expect(warnings[0]?.extras.event_loop_max_lag_ms).toBe(300);
    visibility.mockRestore();
  });
});

describe('requests', () => {
  it('numbers from 0 and keeps 1,000 requests in flight apart', async () => {
    vi.useRealTimers();
    host.handle('ipc', (args) => new Promise((resolve) => setTimeout(() => resolve(ack(idOf(args))), 5)));
    const results = await Promise.all(Array.from({ length: 1_000 }, () => client.request('undo', {})));
    const ids = host.invokesOf('ipc').map(idOf);
    expect(ids[0]).toBe(0);
    expect(new Set(ids).size).toBe(1_000);
    expect(Math.max(...ids)).toBe(999);
    expect(results.every((r) => r.status === 'ok')).toBe(true);
  });

  it.each([
    ['the kind asked for', { id: 0, status: 'ok', payload: { kind: 'undoRedo', changed: true, undo: { can_undo: false, can_redo: true } } }, { status: 'ok' }],
    ['a kind of another operation', { id: 0, status: 'ok', payload: { kind: 'timeline', clips: [] } }, { status: 'err', error: { code: 'unexpected_response' } }],
    ['a reply without its fields', { id: 0, status: 'ok', payload: { kind: 'undoRedo' } }, { status: 'err', error: { code: 'unexpected_response' } }],
    ['an engine error', { id: 0, status: 'err', error: { code: 'no_project_open', message: 'no project is open' } }, { status: 'err', error: { code: 'no_project_open', message: 'no project is open' } }],
  ])('reads %s', async (_, envelope, expected) => {
    host.answer('ipc', envelope);
    expect(await client.request('undo', {})).toMatchObject(expected);
  });

  it('tells a rejected invoke apart as a transport fault', async () => {
    host.reject('ipc', 'invalid args `request` for command `ipc`: missing field `path`');
    expect(await client.request('openProject', { path: '/p' })).toEqual({
      status: 'transport',
      reason: 'ipc: invalid args `request` for command `ipc`: missing field `path`',
    });
  });

  it('sends the request as built, id first', async () => {
    host.answer('ipc', ack(0));
    await client.request('seek', { position_num: 3, position_den: 2 });
    expect(host.invokesOf('ipc')).toEqual([{ request: { id: 0, op: 'seek', position_num: 3, position_den: 2 } }]);
  });
});
