// The launcher summary's timing against the fake host, with fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openProjectAt, resetProject } from '../app/project';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { transcriptHost, transcriptReplies } from '../testing/transcript';
import { reloadTranscript, resetEditor, useEditor } from './store';
import { kSummaryDelayMs, launcherSummary, startSummary } from './summary';

let host: FakeHost;
let stop: () => void;

const ops = () => host.invokesOf('ipc').map((a) => (a as { request: { op: string } }).request.op);
const summaries = () =>
  host.invokesOf('ipc').map((a) => (a as { request: Record<string, unknown> }).request).filter((r) => r.op === 'setLauncherSummary');
const settle = async () => {
  for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(0);
};
// A change of the words: the first one's text.
const retext = (text: string) =>
  useEditor.setState((s) => ({ words: s.words.map((w, i) => (i === 0 ? { ...w, text } : w)) }));

beforeEach(async () => {
  vi.useFakeTimers();
  host = transcriptHost(installFakeHost(), transcriptReplies(['Welcome', 'to', 'the', 'show']));
  await openProjectAt('/l/a.vellumcast');
  stop = startSummary();
  const loading = reloadTranscript();
  await settle();
  await loading;
  await vi.advanceTimersByTimeAsync(kSummaryDelayMs);
  await settle();
});

afterEach(() => {
  stop();
  resetEditor();
  resetProject();
  vi.useRealTimers();
});

describe('the launcher summary', () => {
  it('is the opening words of the first kept clip and its times in microseconds', () => {
    expect(summaries()).toEqual([
      {
        id: expect.any(Number), op: 'setLauncherSummary', opening_words: 'Welcome to the show', first_clip_source_start_micros: 0,
        first_clip_duration_micros: 2_000_000, output_duration_micros: 2_000_000,
      },
    ]);
    const words = useEditor.getState().words.map((w, i) => (i === 0 ? { ...w, status: 'cut' as const } : w));
    expect(launcherSummary({ clips: useEditor.getState().clips, words }).opening_words).toBe('to the show');
  });

  it('goes out once for three changes within 2 s, and not again for the same summary', async () => {
    for (const text of ['Hello', 'Hi', 'Hey']) {
      retext(text);
      await vi.advanceTimersByTimeAsync(kSummaryDelayMs / 2);
    }
    expect(summaries()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(kSummaryDelayMs);
    await settle();
    expect(summaries().map((s) => s.opening_words)).toEqual(['Welcome to the show', 'Hey to the show']);
    useEditor.setState((s) => ({ words: [...s.words] }));
    await vi.advanceTimersByTimeAsync(kSummaryDelayMs * 2);
    await settle();
    expect(summaries()).toHaveLength(2);
  });

  it('pending, goes out at once before another project opens', async () => {
    retext('Hello');
    const opening = openProjectAt('/l/b.vellumcast');
    await settle();
    await opening;
    expect(ops().slice(-2)).toEqual(['setLauncherSummary', 'openProject']);
    expect(summaries().at(-1)!.opening_words).toBe('Hello to the show');
  });

  it('pending, is dropped when the editor goes away', async () => {
    retext('Hello');
    stop();
    await vi.advanceTimersByTimeAsync(kSummaryDelayMs * 2);
    await settle();
    expect(summaries()).toHaveLength(1);
  });
});
