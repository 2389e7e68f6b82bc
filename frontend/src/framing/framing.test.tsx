// The framing dialog's requests against a scripted engine: which auto-frame
// answers are kept, the crop's quiet time, the zoom verdicts, the times sent,
// and the face boxes drawn.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { replyFields } from '../bridge/wire/replies';
import { useEditor } from '../editor/store';
import { usePlayback } from '../playback/store';
import { kDefaultCaptionStyle } from '../settings/model';
import { forgetProjectSettings, kFrameDebounceMs, loadProjectSettings, setFrame, useProjectSettings } from '../settings/store';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { ClipZoom, FaceBoxes, FramingDialog } from './FramingDialog';
import { autoFrame, checkZoom, closeFraming, detectFaces, openFraming, useClipZoom, useFraming } from './framing';

const ok = (payload: object) => ({ id: 0, status: 'ok', payload });
const stored = {
  kind: 'projectSettings',
  ...Object.fromEntries(replyFields.projectSettings.map((field) => [field, null])),
  crossfade_millis: 10, loudness: { mode: 'auto' }, burn_in: { mode: 'off' }, caption_style: kDefaultCaptionStyle,
  audio_conformance: { mode: 'off' }, mode_proposal_seen: false, frame: 'vertical916', frame_position: 0.5,
};

interface Sent {
  op: string;
  [field: string]: unknown;
}

type Answer = (request: Sent) => unknown;

function engine(answers: Record<string, Answer> = {}): FakeHost {
  const host = installFakeHost();
  host.handle('ipc', (args) => {
    const { request } = args as { request: Sent };
    if (request.op === 'getProjectSettings') return ok(stored);
    if (request.op === 'getHotwords') return ok({ kind: 'hotwords', terms: null });
    return answers[request.op]?.(request) ?? ok({ kind: 'ack' });
  });
  return host;
}

const sent = (host: FakeHost, op: string): Sent[] =>
  host.invokesOf('ipc').map((a) => (a as { request: Sent }).request).filter((r) => r.op === op).map(({ id: _id, ...r }) => r as Sent);

const frame = () => useProjectSettings.getState().settings!.frame;

beforeEach(() => {
  useEditor.setState({ source: { kind: 'primarySource', source_id: 7 } as never });
  usePlayback.setState({ position: 1.234, duration: 10 });
});

afterEach(() => {
  forgetProjectSettings();
  closeFraming();
  useClipZoom.setState({ check: null, asking: false });
  vi.useRealTimers();
});

describe('auto-frame', () => {
  it.each([
    ['the user moved the crop meanwhile', (): void => void setFrame({ position: 0.2 }), { frame: 'vertical916', position: 0.2 }],
    ['the preset changed meanwhile', (): void => void setFrame({ frame: 'square11' }), { frame: 'square11', position: 0.5 }],
    ['nothing changed', (): void => undefined, { frame: 'vertical916', position: 0.8 }],
  ] as const)('an answer that comes after %s', async (_, meanwhile, after) => {
    vi.useFakeTimers();
    let answer!: (reply: unknown) => void;
    const host = engine({ suggestFramePosition: () => new Promise((resolve) => (answer = resolve)) });
    await loadProjectSettings();
    const asked = autoFrame();
    await vi.advanceTimersByTimeAsync(0);
    meanwhile();
    answer(ok({ kind: 'framePositionSuggested', position: 0.8, face_detected: true }));
    await asked;
    expect(frame()).toEqual(after);
    await vi.advanceTimersByTimeAsync(kFrameDebounceMs);
    // The user's own change is saved, or the answer kept.
    expect(sent(host, 'setFramePreset')).toEqual([{ op: 'setFramePreset', ...after }]);
    expect(useFraming.getState().note).toBeNull();
  });

  it('says "No face found: centred" when the engine found no face', async () => {
    engine({ suggestFramePosition: () => ok({ kind: 'framePositionSuggested', position: 0.5, face_detected: false }) });
    await loadProjectSettings();
    await autoFrame();
    expect(useFraming.getState().note).toBe('No face found: centred');
    expect(frame().position).toBe(0.5);
  });

  it('sends the shown time in milliseconds: 1.234 s as 1234/1000', async () => {
    const host = engine({
      suggestFramePosition: () => ok({ kind: 'framePositionSuggested', position: 0.5, face_detected: false }),
      detectFacesAtTime: () => ok({ kind: 'facesDetected', faces: [], src_width: 640, src_height: 360 }),
    });
    await loadProjectSettings();
    await autoFrame();
    await detectFaces();
    expect(sent(host, 'suggestFramePosition')).toEqual([
      { op: 'suggestFramePosition', source_id: 7, frame: 'vertical916', current_time_num: 1234, current_time_den: 1000 },
    ]);
    expect(sent(host, 'detectFacesAtTime')).toEqual([{ op: 'detectFacesAtTime', source_id: 7, time_num: 1234, time_den: 1000 }]);
  });
});

describe('the crop', () => {
  it('moved five times within the quiet time sends one setFramePreset with the last position; a refusal changes nothing shown', async () => {
    vi.useFakeTimers();
    const host = engine({ setFramePreset: () => ({ id: 0, status: 'err', error: { code: 'invalid_command', message: 'no' } }) });
    await loadProjectSettings();
    openFraming();
    render(<FramingDialog />);
    const crop = screen.getByRole('slider', { name: 'Crop position' });
    for (let i = 0; i < 5; ++i) fireEvent.keyDown(crop, { key: 'ArrowRight' });
    await act(() => vi.advanceTimersByTimeAsync(kFrameDebounceMs));
    expect(sent(host, 'setFramePreset')).toEqual([{ op: 'setFramePreset', frame: 'vertical916', position: 0.55 }]);
    expect(frame().position).toBeCloseTo(0.55);
    expect(crop).toHaveAttribute('aria-valuenow', String(frame().position));
  });
});

describe('clip zoom', () => {
  it.each([
    ['fits', { eligible: true, reason: null, anchor: { x: { num: 1, den: 2 }, y: { num: 1, den: 3 } }, max_percent: 12 }, 'Fits', true],
    ['too much zoom', { eligible: false, reason: 'tooMuchZoom', anchor: null, max_percent: 6 },
      'Blocked Zooming in this far would cut off the face; at most 6%', false],
    ['an unknown reason', { eligible: false, reason: 'offTheEdge', anchor: null, max_percent: null }, 'Blocked offTheEdge', false],
  ])('%s', async (_, answer, verdict, applies) => {
    const host = engine({ analyzeClipZoom: () => ok({ kind: 'clipZoomAnalyzed', ...answer }) });
    await loadProjectSettings();
    render(<ClipZoom />);
    await act(() => checkZoom(3));
    expect(sent(host, 'analyzeClipZoom')).toEqual([
      { op: 'analyzeClipZoom', source_id: 7, clip_id: 3, percent: 10, frame: 'vertical916', frame_position: 0.5 },
    ]);
    expect(document.querySelector('.vc-zoom-verdict')?.textContent).toBe(verdict);
    const apply = screen.getByRole('button', { name: 'Apply zoom' });
    expect(apply).toHaveProperty('disabled', !applies);
    if (!applies) return;
    fireEvent.click(apply);
    await vi.waitFor(() => expect(sent(host, 'applyCommand')).toHaveLength(1));
    expect(sent(host, 'applyCommand')[0]).toEqual({
      op: 'applyCommand', origin: 'timeline', command: { kind: 'SetClipZoom', clip: 3, zoom: { percent: 10, anchor: answer.anchor } },
    });
  });
});

describe('face boxes', () => {
  it('draws each box over its face, with its score', () => {
    render(
      <div>
        <FaceBoxes faces={{
          width: 640, height: 360,
          boxes: [{ cx: 160, cy: 90, w: 64, h: 72, score: 0.912 }, { cx: 480, cy: 180, w: 128, h: 144, score: 1.5 }],
        }} />
      </div>,
    );
    const boxes = [...document.querySelectorAll<HTMLElement>('.vc-face-box')];
    expect(boxes.map((b) => [b.style.left, b.style.top, b.style.width, b.style.height, b.textContent])).toEqual([
      ['20%', '15%', '10%', '20%', '0.91'],
      ['65%', '30%', '20%', '40%', '1.50'],
    ]);
  });
});
