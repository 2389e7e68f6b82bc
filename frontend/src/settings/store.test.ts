// The settings writes against a scripted engine: the request each row sends,
// what a refusal does to the value shown, the frame's quiet time, the modes'
// requests in order and the view overrides' text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { replyFields } from '../bridge/wire/replies';
import { kSurfaces } from '../editor/extensions';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import * as toast from '../ui/Toast';
import { captionSample, forgetCaptionSamples } from './captionSamples';
import { type Settings, kDefaultCaptionStyle } from './model';
import { applyMode, proposedMode } from './modes';
import {
  type WritableKey, forgetProjectSettings, kFrameDebounceMs, loadProjectSettings, setFrame, useProjectSettings,
  writeSetting,
} from './store';
import { overridesText, surfacesShown } from './viewOverrides';

const ok = (payload: object) => ({ id: 0, status: 'ok', payload });
const ack = ok({ kind: 'ack' });
const refusal = { id: 0, status: 'err', error: { code: 'invalid_command', message: 'no, thank you' } };

const stored = {
  kind: 'projectSettings',
  ...Object.fromEntries(replyFields.projectSettings.map((field) => [field, null])),
  crossfade_millis: 10,
  loudness: { mode: 'auto' },
  burn_in: { mode: 'off' },
  caption_style: kDefaultCaptionStyle,
  audio_conformance: { mode: 'off' },
  mode_proposal_seen: false,
  frame: 'square11',
  frame_position: 0.5,
  view_overrides: null,
};

interface Sent {
  op: string;
  [field: string]: unknown;
}

// The engine: refuses the ops in `refused`, answers the rest.
function engine(refused: Set<string> = new Set(), transport = false): FakeHost {
  const host = installFakeHost();
  host.handle('ipc', (args) => {
    const { op } = (args as { request: Sent }).request;
    if (op === 'getProjectSettings') return ok(stored);
    if (op === 'getHotwords') return ok({ kind: 'hotwords', terms: 'Vellumcast, Brie' });
    if (refused.has(op)) return transport ? Promise.reject('the host is gone') : refusal;
    if (op === 'renderCaptionSample') return ok({ kind: 'captionSample', width: 128, height: 72, rgba_base64: btoa('\x01'.repeat(128 * 72 * 4)) });
    return ack;
  });
  return host;
}

const writes = (host: FakeHost): Sent[] =>
  host
    .invokesOf('ipc')
    .map((a) => (a as { request: Sent }).request)
    .filter((r) => !['getProjectSettings', 'getHotwords'].includes(r.op))
    .map(({ id: _id, ...rest }) => rest as Sent);

const shown = () => useProjectSettings.getState().settings!;
const errorOf = (key: WritableKey) => useProjectSettings.getState().errors[key];

let toasts: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  toasts = vi.spyOn(toast, 'showToast').mockImplementation(() => undefined);
});

afterEach(() => {
  forgetProjectSettings();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function loaded(refused?: Set<string>, transport = false): Promise<FakeHost> {
  const host = engine(refused, transport);
  await loadProjectSettings();
  return host;
}

type Case<K extends WritableKey> = [K, Settings[K], Sent, 'restore' | 'toast' | 'keep' | 'ignore'];

// The rows in order: the value written, the request, and what a refusal does.
const kRows: Case<WritableKey>[] = [
  ['crossfadeMillis', 40, { op: 'setCrossfadeDuration', millis: 40 }, 'keep'],
  ['loudness', { mode: 'custom', lufs: -30, ceiling_dbtp: -1 }, { op: 'setLoudnessSetting', setting: { mode: 'custom', lufs: -30, ceiling_dbtp: -1 } }, 'restore'],
  ['burnIn', true, { op: 'setBurnInSetting', setting: { mode: 'on' } }, 'restore'],
  ['cleanup', true, { op: 'setCleanupSetting', setting: { mode: 'on' } }, 'restore'],
  ['roomEcho', true, { op: 'setRoomEchoSetting', setting: { mode: 'on' } }, 'restore'],
  ['fpsClamp', false, { op: 'setFpsClampSetting', setting: { mode: 'off' } }, 'restore'],
  ['audioConformance', true, { op: 'setAudioConformanceSetting', setting: { mode: 'on' } }, 'restore'],
  ['projectLanguage', { code: 'fr', origin: 'explicit' }, { op: 'setProjectLanguage', code: 'fr' }, 'restore'],
  ['targetMs', 180_000, { op: 'setTargetDuration', target_ms: 180_000 }, 'toast'],
  ['captionStyle', { ...kDefaultCaptionStyle, preset: 'box' }, { op: 'setCaptionStyle', style: { ...kDefaultCaptionStyle, preset: 'box' } }, 'restore'],
  ['frame', { frame: 'vertical916', position: 0.25 }, { op: 'setFramePreset', frame: 'vertical916', position: 0.25 }, 'ignore'],
  ['deliverableMode', 'podcast', { op: 'setDeliverableMode', mode: 'podcast' }, 'restore'],
  ['viewOverrides', '{"clipCard":false}', { op: 'setViewOverrides', overrides: '{"clipCard":false}' }, 'ignore'],
  ['hotwords', ['Vellumcast', 'Brie', 'Camembert'], { op: 'setHotwords', terms: 'Vellumcast, Brie, Camembert' }, 'restore'],
];

describe('the settings writes', () => {
  it.each(kRows)('%s sends its request and keeps the value the engine took', async (key, value, request) => {
    vi.useFakeTimers();
    const host = await loaded();
    const taken = writeSetting(key, value);
    expect(shown()[key]).toEqual(value);
    await vi.advanceTimersByTimeAsync(kFrameDebounceMs);
    expect(await taken).toBe(true);
    expect(writes(host)).toEqual([request]);
    expect(shown()[key]).toEqual(value);
  });

  it.each(kRows)('%s refused: %#', async (key, value, request, refusalDoes) => {
    vi.useFakeTimers();
    for (const transport of [false, true]) {
      forgetProjectSettings();
      toasts.mockClear();
      await loaded(new Set([request.op]), transport);
      const before = shown()[key];
      const taken = writeSetting(key, value);
      expect(shown()[key]).toEqual(value);
      await vi.advanceTimersByTimeAsync(kFrameDebounceMs);
      expect(await taken).toBe(false);
      const restored = refusalDoes === 'restore' || refusalDoes === 'toast';
      expect(shown()[key]).toEqual(restored ? before : value);
      const text = transport ? 'ipc: the host is gone' : 'no, thank you';
      expect(errorOf(key)).toBe(refusalDoes === 'restore' || refusalDoes === 'keep' ? text : undefined);
      expect(toasts.mock.calls).toEqual(refusalDoes === 'toast' ? [[text, 'error']] : []);
    }
  });

  it('restores nothing when a newer change of the row was made before the refusal came', async () => {
    const host = engine();
    await loadProjectSettings();
    let answer!: (reply: unknown) => void;
    host.handle('ipc', (args) => {
      const { request } = args as { request: Sent };
      if (request.op === 'setBurnInSetting' && (request.setting as { mode: string }).mode === 'on') {
        return new Promise((resolve) => (answer = resolve));
      }
      return ack;
    });
    const first = writeSetting('burnIn', true);
    await writeSetting('burnIn', false);
    answer(refusal);
    expect(await first).toBe(false);
    expect(shown().burnIn).toBe(false);
  });

  it('sends five frame changes within the quiet time as one request with the last values', async () => {
    vi.useFakeTimers();
    const host = await loaded();
    const changes = [0.1, 0.2, 0.3, 0.4, 0.9];
    const sends = changes.map((position, i) => {
      const sent = setFrame(i === 2 ? { frame: 'vertical916', position } : { position });
      return sent;
    });
    await vi.advanceTimersByTimeAsync(kFrameDebounceMs - 1);
    expect(writes(host)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes(host)).toEqual([{ op: 'setFramePreset', frame: 'vertical916', position: 0.9 }]);
    expect(await Promise.all(sends)).toEqual([false, false, false, false, true]);
    expect(shown().frame).toEqual({ frame: 'vertical916', position: 0.9 });
  });

  it('reads the project: Auto loudness, the term list as chips, the frame and a missing conformance as on', async () => {
    await loaded();
    expect(shown()).toMatchObject({
      loudness: { mode: 'auto' }, hotwords: ['Vellumcast', 'Brie'], frame: { frame: 'square11', position: 0.5 },
      fpsClamp: true, burnIn: false, deliverableMode: null,
    });
  });
});

describe('the deliverable modes', () => {
  it.each([
    ['shortform', [
      { op: 'setFramePreset', frame: 'vertical916', position: 0.5 },
      { op: 'setBurnInSetting', setting: { mode: 'on' } },
      { op: 'setTargetDuration', target_ms: 180_000 },
      { op: 'setDeliverableMode', mode: 'shortform' },
    ]],
    ['longform', [
      { op: 'setFramePreset', frame: null, position: 0.5 },
      { op: 'setBurnInSetting', setting: { mode: 'off' } },
      { op: 'setTargetDuration', target_ms: null },
      { op: 'setDeliverableMode', mode: 'longform' },
    ]],
    ['podcast', [
      { op: 'setBurnInSetting', setting: { mode: 'off' } },
      { op: 'setTargetDuration', target_ms: null },
      { op: 'setDeliverableMode', mode: 'podcast' },
    ]],
  ] as const)('%s sends its changes, then the mode', async (mode, requests) => {
    const host = await loaded();
    expect(await applyMode(mode)).toBe(true);
    expect(writes(host)).toEqual(requests);
    expect(shown().deliverableMode).toBe(mode);
  });

  it('a refused mode restores only the mode', async () => {
    await loaded(new Set(['setDeliverableMode']));
    expect(await applyMode('shortform')).toBe(false);
    expect(shown()).toMatchObject({
      deliverableMode: null, burnIn: true, targetMs: 180_000, frame: { frame: 'vertical916', position: 0.5 },
    });
  });

  it.each([
    ['no video', { has_video: false, width: null, height: null }, 'podcast'],
    ['1080×1920', { has_video: true, width: 1080, height: 1920 }, 'shortform'],
    ['1920×1080', { has_video: true, width: 1920, height: 1080 }, 'longform'],
  ] as const)('a recording of %s proposes %s', (_, shape, mode) => {
    expect(proposedMode(shape)).toBe(mode);
  });
});

describe('the view overrides', () => {
  const all = Object.fromEntries(kSurfaces.map((s) => [s, true])) as Record<(typeof kSurfaces)[number], boolean>;

  it('puts the known surfaces first in their order and keeps an unknown entry as it was', () => {
    const text = overridesText({ ...all, chapterCard: false, videoPreview: false }, '{"zoom":{"level":2},"clipCard":false}');
    expect(text).toBe('{"videoPreview":false,"chapterCard":false,"zoom":{"level":2}}');
    expect(surfacesShown(text)).toEqual({ videoPreview: false, clipCard: true, chapterCard: false });
  });

  it('is null when nothing is overridden', () => {
    expect(overridesText(all, '{"clipCard":false}')).toBeNull();
    expect(overridesText(all, null)).toBeNull();
    expect(surfacesShown('not json')).toEqual(all);
  });
});

describe('the caption samples', () => {
  it('asks once per style, however often the grid opens', async () => {
    forgetCaptionSamples();
    const host = engine();
    const box = { ...kDefaultCaptionStyle, preset: 'box' };
    for (let opening = 0; opening < 2; ++opening) {
      const pixels = await Promise.all([captionSample(kDefaultCaptionStyle), captionSample({ ...box })]);
      expect(pixels.map((p) => p?.length)).toEqual([128 * 72 * 4, 128 * 72 * 4]);
    }
    expect(writes(host)).toEqual([
      { op: 'renderCaptionSample', style: kDefaultCaptionStyle, width: 128, height: 72 },
      { op: 'renderCaptionSample', style: box, width: 128, height: 72 },
    ]);
  });
});
