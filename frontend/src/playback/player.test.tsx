import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { Toaster } from '../ui/Toast';
import { PlayButton } from './PlayButton';
import { pause, play, resetPlayback } from './player';
import { Scrubber } from './scrub';
import { usePlayback } from './store';

type Request = { op: string; [field: string]: unknown };
const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
const ack = ok({ kind: 'ack' });
const clock = (num: number, den: number, playing: boolean) =>
  ok({ kind: 'playbackClock', position_num: num, position_den: den, playing });

// A host whose clock answers wait for the test; every other op answers `answers[op]` or ack.
let clocks: ((envelope: unknown) => void)[] = [];
function engine(answers: Record<string, unknown> = {}) {
  const host = installFakeHost();
  clocks = [];
  host.handle('ipc', (args) => {
    const { op } = (args as { request: Request }).request;
    if (op === 'getPlaybackClock') return new Promise((resolve) => clocks.push(resolve));
    return answers[op] ?? ack;
  });
  return { host, clocks };
}

const sent = (host: FakeHost) => host.invokesOf('ipc').map((a) => (a as { request: Request }).request);
const ops = (host: FakeHost) => sent(host).map((r) => r.op);
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'Date'] });
  resetPlayback({ duration: 10, hasVideo: true });
});
afterEach(async () => {
  // A reading still out would hold back the next case's first one.
  for (const answer of clocks) answer(clock(0, 1, false));
  await advance(0);
  resetPlayback();
  vi.useRealTimers();
});

describe('the playhead while playing', () => {
  it('advances by the wall time since the last reading, with one clock request out at most', async () => {
    const { host, clocks } = engine();
    await play();
    expect(ops(host)).toEqual(['play']);
    await advance(200);
    // A dozen frames went by while the first reading was out.
    expect(ops(host).filter((op) => op === 'getPlaybackClock')).toHaveLength(1);
    clocks.shift()!(clock(2, 1, true));
    await advance(0);
    await advance(500);
    expect(usePlayback.getState().position).toBeGreaterThanOrEqual(2.48);
    expect(usePlayback.getState().position).toBeLessThanOrEqual(2.52);
    expect(ops(host).filter((op) => op === 'getPlaybackClock')).toHaveLength(2);
    // The next reading corrects the drawn playhead.
    clocks.shift()!(clock(9, 4, true));
    await advance(100);
    expect(usePlayback.getState().position).toBeCloseTo(2.35, 1);
  });

  it('snaps to the clock and stops when the clock no longer plays', async () => {
    const { host, clocks } = engine();
    await play();
    await advance(20);
    clocks.shift()!(clock(3, 1, true));
    await advance(20);
    clocks.shift()!(clock(41, 4, false));
    await advance(0);
    expect(usePlayback.getState()).toMatchObject({ playing: false, position: 10 });
    const asked = ops(host).length;
    await advance(500);
    expect(ops(host)).toHaveLength(asked);
  });

  it('holds still while the clock has not started playing', async () => {
    const { clocks } = engine();
    await play();
    await advance(20);
    clocks.shift()!(clock(0, 1, false));
    await advance(40);
    expect(usePlayback.getState().playing).toBe(true);
  });

  it('stops when the programme ended before the first reading came back', async () => {
    const { clocks } = engine();
    await play();
    await advance(20);
    clocks.shift()!(clock(10, 1, false));
    await advance(0);
    expect(usePlayback.getState()).toMatchObject({ playing: false, position: 10 });
  });

  it('waits for the page to show before drawing', async () => {
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    const { host } = engine();
    await play();
    await advance(200);
    expect(ops(host)).toEqual(['play']);
    visibility.mockReturnValue('visible');
    document.dispatchEvent(new Event('visibilitychange'));
    await advance(50);
    expect(ops(host)).toContain('getPlaybackClock');
  });
});

describe('play and pause', () => {
  it('seeks to 0 first when play starts at the end', async () => {
    const { host } = engine();
    usePlayback.setState({ position: 10 });
    await play();
    expect(sent(host).slice(0, 2)).toMatchObject([
      { op: 'seek', position_num: 0, position_den: 1000 },
      { op: 'play' },
    ]);
    expect(usePlayback.getState().position).toBe(0);
  });

  it('pause stops the loop and rests the playhead where the engine stopped', async () => {
    const { host, clocks } = engine();
    await play();
    await advance(20);
    clocks.shift()!(clock(1, 1, true));
    const pausing = pause();
    await advance(0);
    expect(ops(host)).toContain('pause');
    clocks.shift()!(clock(13, 10, false));
    await pausing;
    expect(usePlayback.getState()).toMatchObject({ playing: false, position: 1.3 });
    const asked = ops(host).length;
    await advance(500);
    expect(ops(host)).toHaveLength(asked);
  });

  it.each([
    ['an engine error', () => ({ id: 0, status: 'err', error: { code: 'media_unavailable', message: 'no default audio output device' } }),
      'Playback could not start: no default audio output device'],
    ['a transport fault', () => Promise.reject('host gone'), 'Playback could not start: ipc: host gone'],
  ])('%s returns the button to Play and shows why', async (_, answer, text) => {
    installFakeHost().handle('ipc', answer);
    render(<><PlayButton /><Toaster /></>);
    await act(async () => screen.getByRole('button', { name: 'Play' }).click());
    await advance(0);
    expect(screen.getByRole('button', { name: 'Play' })).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
  });
});

describe('scrubbing', () => {
  it('keeps one seek in flight and always sends the newest position last', async () => {
    const pending: { position: number; seekSeq: number; done: () => void }[] = [];
    const scrubber = new Scrubber((position, seekSeq) => new Promise((done) => pending.push({ position, seekSeq, done })));
    for (const position of [1, 2, 3, 4]) scrubber.to(position);
    expect(pending.map((p) => p.position)).toEqual([1]);
    pending[0]!.done();
    await advance(0);
    scrubber.to(5);
    expect(pending.map((p) => [p.position, p.seekSeq])).toEqual([[1, 1], [4, 2]]);
    pending[1]!.done();
    await advance(0);
    expect(pending.map((p) => [p.position, p.seekSeq])).toEqual([[1, 1], [4, 2], [5, 3]]);
    pending[2]!.done();
    await advance(0);
    expect(pending).toHaveLength(3);
  });
});
