// The overlay lanes' edits against a scripted engine: a refused edit puts the
// bar back and shows the error's translated text; a refused relink keeps the
// asset where it was.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editsSettled, resetHistory, undoEdit, useHistory } from '../edit/history';
import { rational } from '../edit/rational';
import { reloadTranscript, resetEditor } from '../editor/store';
import { i18n } from '../i18n';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { transcriptReplies } from '../testing/transcript';
import { showToast } from '../ui/Toast';
import { addTextOverlay, deleteOverlay, followHistory, moveOverlay, relinkAsset, setOverlayDuration, setOverlayLane, startOverlays, useOverlays } from './overlays';

vi.mock('../ui/Toast', () => ({ showToast: vi.fn() }));

const ok = (payload: unknown) => ({ id: 0, status: 'ok', payload });
const err = (code: string, message: string) => ({ id: 0, status: 'err', error: { code, message } });
const applied = () => ok({ kind: 'applied', inverse: {}, undo: { can_undo: true, can_redo: false } });
const r = (num: number, den = 1) => ({ num, den });

// Lane 1 holds an image from 0.5 s for 1 s, lane 2 a title.
const kEngineOverlays = [
  { id: 11, clip: 1, at: r(1, 2), atTicks: 0, duration: r(1), durationTicks: 0, lane: 1, frame: { cx: 0, cy: 0, size: 0 },
    content: { kind: 'image', asset: 3 }, active: true, startTicks: 127_008_000_000, endTicks: 381_024_000_000 },
  { id: 12, clip: 1, at: r(0), atTicks: 0, duration: r(1), durationTicks: 0, lane: 2, frame: { cx: 0, cy: 0, size: 0 },
    content: { kind: 'text', text: 'Hello', style: { look: 'classic', font: 'bold', textColor: { r: 255, g: 255, b: 255, a: 255 } } },
    active: true, startTicks: 0, endTicks: 254_016_000_000 },
];
const kAsset = { id: 3, kind: 'image', path: '/media/logo.png', fileName: 'logo.png', width: 64, height: 64, duration: null, missing: true };

let host: FakeHost;
let script: Record<string, unknown[]>;
let stopFollowing: () => void;

const flush = async () => {
  for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(0);
};
const overlay = (id: number) => useOverlays.getState().overlays.find((o) => o.id === id)!;

beforeEach(async () => {
  vi.useFakeTimers();
  host = installFakeHost();
  const loading = transcriptReplies(['Welcome', 'to', 'the', 'show']);
  script = {};
  host.handle('ipc', (args) => {
    const request = (args as { request: { op: string } }).request;
    const queued = script[request.op]?.shift();
    if (queued !== undefined) return queued;
    if (request.op === 'getConnectedClips') return ok({ kind: 'connectedClips', connected: kEngineOverlays });
    if (request.op === 'getConnectedAssets') return ok({ kind: 'connectedAssets', assets: [kAsset] });
    if (request.op === 'applyCommand') return applied();
    if (request.op in loading) return loading[request.op];
    return ok({ kind: 'ack' });
  });
  const loaded = reloadTranscript();
  await flush();
  await loaded;
  stopFollowing = followHistory();
  startOverlays(true);
  await flush();
  vi.mocked(showToast).mockClear();
});

afterEach(async () => {
  stopFollowing();
  await flush();
  resetHistory();
  resetEditor();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('refused overlay edits', () => {
  it.each([
    ['a move', 'lane_occupied', () => moveOverlay(11, 0n), { clip: 1, at: rational(1, 2), lane: 1 }, 'That overlay lane is already in use at this time'],
    ['a lane change', 'lane_occupied', () => setOverlayLane(11, 2), { lane: 1 }, 'That overlay lane is already in use at this time'],
    ['a longer duration', 'video_card_overlap', () => setOverlayDuration(11, rational(3)), { duration: rational(1) }, 'A video overlay already covers this time'],
    ['a delete', 'unknown_asset', () => deleteOverlay(11), { id: 11 }, 'This overlay file is not part of the project'],
  ])('%s refused with %s puts the bar back and shows the translated text', async (_what, code, edit, kept, text) => {
    const undoBefore = useHistory.getState().undo.length;
    let release!: (value: unknown) => void;
    script.applyCommand = [new Promise((resolve) => (release = resolve))];
    edit();
    // Drawn at once, before the engine answers.
    expect(useOverlays.getState().overlays).not.toEqual(expect.arrayContaining([expect.objectContaining({ id: 11, ...kept })]));
    release(err(code, `refused: ${code}`));
    await flush();
    expect(overlay(11)).toMatchObject(kept);
    expect(useHistory.getState().undo).toHaveLength(undoBefore);
    expect(showToast).toHaveBeenCalledWith(`${text}: refused: ${code}`, 'error');
  });

  it('an accepted move takes one undo step and sends the exact source time on the tick grid', async () => {
    moveOverlay(11, 254_016_000_000n);
    await editsSettled();
    await flush();
    const sent = host.invokesOf('ipc').map((a) => (a as { request: { op: string; command?: unknown } }).request);
    expect(sent.filter((q) => q.op === 'applyCommand').map((q) => q.command)).toEqual([
      { kind: 'MoveConnectedClip', id: 11, clip: 1, at: { num: 1, den: 1 } },
    ]);
    expect(useHistory.getState().undo).toHaveLength(1);
    expect(showToast).not.toHaveBeenCalled();
  });
});

describe('undo steps', () => {
  const requests = () => host.invokesOf('ipc').map((a) => (a as { request: Record<string, unknown> }).request);

  it('an undone overlay edit reads the connected clips again once the engine has undone it', async () => {
    script.getConnectedClips = [ok({ kind: 'connectedClips', connected: [kEngineOverlays[0], { ...kEngineOverlays[1], lane: 3 }] })];
    script.undo = [ok({ kind: 'undoRedo', changed: true, undo: { can_undo: false, can_redo: true } })];
    setOverlayLane(12, 3);
    await editsSettled();
    await flush();
    expect(overlay(12).lane).toBe(3);
    const from = requests().length;
    undoEdit();
    await editsSettled();
    await flush();
    expect(requests().slice(from).map((q) => q.op)).toEqual(expect.arrayContaining(['undo', 'getConnectedClips']));
    const ops = requests().slice(from).map((q) => q.op);
    expect(ops.lastIndexOf('getConnectedClips')).toBeGreaterThan(ops.indexOf('undo'));
    expect(overlay(12).lane).toBe(2);
  });

  it('a text overlay is added at the playhead with its words and style, the engine choosing the lane', async () => {
    script.addConnectedClip = [ok({ kind: 'connectedClipAdded', id: 13, lane: 3, undo: { can_undo: true, can_redo: false } })];
    await addTextOverlay();
    const add = requests().find((q) => q.op === 'addConnectedClip')!;
    expect(add).toMatchObject({ clip: 1, at: { num: 0, den: 1 }, duration: { num: 5, den: 1 }, content: { kind: 'text', text: 'Title' } });
    expect(add).not.toHaveProperty('lane');
    expect(useHistory.getState().undo).toHaveLength(1);
  });
});

describe('relink', () => {
  it('refused with relink_hash_mismatch keeps the old path and shows the translated text', async () => {
    script.relinkConnectedAsset = [err('relink_hash_mismatch', 'content hash mismatch: expected aa, candidate hashed to bb')];
    await relinkAsset(3, '/elsewhere/other.png');
    await flush();
    expect(useOverlays.getState().assets[0]).toMatchObject({ path: '/media/logo.png', missing: true });
    expect(showToast).toHaveBeenCalledWith(
      `${i18n.t('errorCode.relink_hash_mismatch', { message: 'content hash mismatch: expected aa, candidate hashed to bb' })}`, 'error',
    );
    expect(String(vi.mocked(showToast).mock.calls[0]![0])).toMatch(/^The chosen file is not the original file/);
  });

  it('an accepted relink reads the asset list again', async () => {
    script.relinkConnectedAsset = [ok({ kind: 'connectedAssetRelinked', asset: { ...kAsset, path: '/moved/logo.png', missing: false } })];
    script.getConnectedAssets = [ok({ kind: 'connectedAssets', assets: [{ ...kAsset, path: '/moved/logo.png', missing: false }] })];
    await relinkAsset(3, '/moved/logo.png');
    expect(useOverlays.getState().assets[0]).toMatchObject({ path: '/moved/logo.png', missing: false });
    expect(showToast).not.toHaveBeenCalled();
  });
});
