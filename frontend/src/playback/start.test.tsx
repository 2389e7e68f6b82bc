import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { openProjectAt, resetProject } from '../app/project';
import { listenShortcuts } from '../app/shortcuts';
import { Editor, TopBarSlots } from '../editor/Editor';
import { resetExtensions } from '../editor/extensions';
import { resetFrame } from '../editor/frame';
import type { ClipView } from '../editor/records';
import { startEditor } from '../editor/start';
import { resetEditor, useEditor } from '../editor/store';
import { installFakeHost } from '../testing/fakeHost';
import { transcriptHost, transcriptReplies } from '../testing/transcript';
import { resetPlayback } from './player';
import { programmeOf, startPlayback } from './start';
import { usePlayback } from './store';

type Request = { op: string; [field: string]: unknown };
const sent = (host: ReturnType<typeof installFakeHost>) =>
  host.invokesOf('ipc').map((a) => (a as { request: Request }).request);

let stops: (() => void)[] = [];
afterEach(() => {
  stops.forEach((stop) => stop());
  stops = [];
  resetPlayback();
  resetEditor();
  resetFrame();
  resetExtensions();
  resetProject();
  vi.useRealTimers();
});

const clip = (inMs: number, outMs: number, struck = false) =>
  ({ sourceIn: { num: inMs, den: 1000 }, sourceOut: { num: outMs, den: 1000 }, struck }) as ClipView;
const source = (micros: number, hasVideo: boolean) =>
  ({ duration_micros: micros, has_video: hasVideo }) as NonNullable<Parameters<typeof programmeOf>[0]['source']>;

describe('the programme', () => {
  it.each([
    ['the kept clips', [clip(0, 1500), clip(1500, 2000, true), clip(2000, 3250)], source(5_000_000, true), 2.75, true],
    ['the source before there is a timeline', [], source(5_000_000, false), 5, false],
    ['nothing without a source', [], null, 0, false],
  ])('is as long as %s', (_, clips, src, duration, hasVideo) => {
    expect(programmeOf({ clips, source: src })).toEqual({ duration, hasVideo });
  });
});

async function editorWithVideo() {
  const replies = transcriptReplies(['Welcome', 'to', 'the', 'show.']);
  const primary = (replies.getPrimarySource as { payload: Record<string, unknown> }).payload;
  primary.has_video = true;
  const host = transcriptHost(installFakeHost(), replies);
  host.answer('open_frame_channel', 1).answer('frame_ack', null);
  stops.push(startEditor(), startPlayback(), listenShortcuts());
  await openProjectAt('/l/a.vellumcast');
  await waitFor(() => expect(useEditor.getState().load).toBe('ready'));
  render(<><TopBarSlots /><Editor name="a" /></>);
  return host;
}

describe('playback in the editor', () => {
  it('shows the play button and the video card, and opens the frame channel for it', async () => {
    const host = await editorWithVideo();
    expect(usePlayback.getState()).toMatchObject({ duration: 2, hasVideo: true });
    expect(screen.getAllByRole('button', { name: 'Play' })).toHaveLength(2);
    expect(screen.getByRole('region', { name: 'Video preview' })).toHaveTextContent('00:00:02.0');
    expect(host.channels).toHaveLength(1);
  });

  it.each([
    [' ', true],
    ['k', false],
  ])('the key %j in the reader sends play or pause', async (key, plays) => {
    const host = await editorWithVideo();
    if (!plays) usePlayback.setState({ playing: true });
    fireEvent.keyDown(document.querySelector('.vc-reader')!, { key });
    await waitFor(() => expect(sent(host).at(-1)?.op).toBe(plays ? 'play' : 'pause'), { timeout: 20_000 });
  });

  it.each([
    ['ArrowRight', false, 2],
    ['ArrowRight', true, 2],
    ['ArrowLeft', false, 0],
    ['End', false, 2],
    ['Home', false, 0],
  ])('%s (Shift %s) on the scrub bar seeks to %d s', async (key, shiftKey, to) => {
    const host = await editorWithVideo();
    usePlayback.setState({ position: 1 });
    fireEvent.keyDown(screen.getByRole('slider', { name: 'Playhead' }), { key, shiftKey });
    await waitFor(() => expect(sent(host).at(-1)).toMatchObject({ op: 'seek' }), { timeout: 20_000 });
    expect(sent(host).at(-1)).toMatchObject({ position_num: to * 1000, position_den: 1000 });
    expect(sent(host).at(-1)?.seek_seq).toBeGreaterThan(0);
    expect(useEditor.getState().caret).toBe(null);
  });

  it('a click on a word moves the playhead there once the clicks stop', async () => {
    const host = await editorWithVideo();
    vi.useFakeTimers();
    const word = document.querySelector<HTMLElement>('.vc-word[data-index="2"]')!;
    fireEvent.click(document.querySelector('.vc-word[data-index="1"]')!);
    fireEvent.click(word);
    await act(() => vi.advanceTimersByTimeAsync(99));
    expect(sent(host).filter((r) => r.op === 'seek')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(sent(host).filter((r) => r.op === 'seek')).toMatchObject([{ position_num: 1000, position_den: 1000 }]);
    expect(useEditor.getState().playhead).toBe(1);
  });

  it('a project without video shows no card', async () => {
    const host = transcriptHost(installFakeHost(), transcriptReplies(['Hello']));
    stops.push(startEditor(), startPlayback());
    await openProjectAt('/l/a.vellumcast');
    await waitFor(() => expect(useEditor.getState().load).toBe('ready'));
    render(<Editor name="a" />);
    expect(screen.queryByRole('region', { name: 'Video preview' })).toBeNull();
    expect(host.channels).toEqual([]);
  });
});
