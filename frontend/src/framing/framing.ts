// The crop and framing dialog's state and its engine requests: the safe
// areas, the face boxes at the shown time, auto-frame, and a clip's zoom.
import { create } from 'zustand';
import { request } from '../bridge/requests';
import { isObject } from '../bridge/wire/json';
import type { JsonValue } from '../bridge/wire/json';
import type { ClipZoomAnalyzedReply } from '../bridge/wire/replies';
import { applyEdit } from '../edit/history';
import { useEditor } from '../editor/store';
import { i18n } from '../i18n';
import { errorText } from '../i18n/errorText';
import { usePlayback } from '../playback/store';
import type { FrameSetting } from '../settings/model';
import { setFrame, useProjectSettings } from '../settings/store';
import { type Insets, millisOf } from './crop';

export interface FaceBox {
  cx: number;
  cy: number;
  w: number;
  h: number;
  score: number;
}

export interface Faces {
  boxes: FaceBox[];
  width: number;
  height: number;
}

export const kPlatforms = ['union', 'tiktok', 'reels', 'shorts'] as const;
export type Platform = (typeof kPlatforms)[number];

export interface SafeAreas {
  canvas: { width: number; height: number };
  insets: Record<Platform, Insets>;
}

interface FramingState {
  open: boolean;
  showSafe: boolean;
  platform: Platform;
  safeAreas: SafeAreas | null;
  showFaces: boolean;
  faces: Faces | null;
  // What the last auto-frame said, or null.
  note: string | null;
  busy: boolean;
}

const closed = (): FramingState => ({
  open: false, showSafe: false, platform: 'union', safeAreas: null, showFaces: false, faces: null, note: null, busy: false,
});

export const useFraming = create<FramingState>(closed);

export function openFraming(): void {
  useFraming.setState({ ...closed(), open: true });
}

export function closeFraming(): void {
  useFraming.setState(closed());
}

const sourceId = () => useEditor.getState().source?.source_id ?? null;

function failureText(result: { status: 'err'; error: { code: string; message: string } } | { status: 'transport'; reason: string }): string {
  return result.status === 'err' ? errorText(result.error) : result.reason;
}

function readInsets(value: JsonValue): Insets {
  const o = isObject(value) ? value : {};
  const n = (k: string) => (typeof o[k] === 'number' ? (o[k] as number) : 0);
  return { top: n('top'), bottom: n('bottom'), left: n('left'), right: n('right') };
}

export async function loadSafeAreas(): Promise<void> {
  if (useFraming.getState().safeAreas) return;
  const result = await request('getSafeAreas', {});
  if (result.status !== 'ok' || result.reply.kind !== 'safeAreas') return;
  const r = result.reply;
  useFraming.setState({
    safeAreas: {
      canvas: { width: r.canvas_width, height: r.canvas_height },
      insets: { union: readInsets(r.union), tiktok: readInsets(r.tiktok), reels: readInsets(r.reels), shorts: readInsets(r.shorts) },
    },
  });
}

export function readFaces(faces: readonly JsonValue[]): FaceBox[] {
  return faces.flatMap((face) => {
    if (!isObject(face)) return [];
    const { cx, cy, w, h, score } = face;
    if ([cx, cy, w, h, score].some((v) => typeof v !== 'number')) return [];
    return [{ cx, cy, w, h, score } as FaceBox];
  });
}

// The faces in the frame at the playhead's time.
export async function detectFaces(): Promise<void> {
  const source = sourceId();
  if (source === null) return;
  const time = millisOf(usePlayback.getState().position);
  useFraming.setState({ busy: true });
  const result = await request('detectFacesAtTime', { source_id: source, time_num: time, time_den: 1000 });
  useFraming.setState({ busy: false });
  if (result.status !== 'ok') {
    useFraming.setState({ faces: null, note: failureText(result) });
    return;
  }
  if (result.reply.kind !== 'facesDetected') return;
  const { faces, src_width: width, src_height: height } = result.reply;
  useFraming.setState({ faces: { boxes: readFaces(faces), width, height } });
}

const sameFrame = (a: FrameSetting, b: FrameSetting) => a.frame === b.frame && a.position === b.position;

// The answer is kept only when the crop is where it was when the request
// left: the same preset, not moved since.
export async function autoFrame(): Promise<void> {
  const settings = useProjectSettings.getState().settings;
  const source = sourceId();
  if (!settings?.frame.frame || source === null) return;
  const asked = settings.frame;
  useFraming.setState({ busy: true, note: null });
  const result = await request('suggestFramePosition', {
    source_id: source,
    frame: asked.frame!,
    current_time_num: millisOf(usePlayback.getState().position),
    current_time_den: 1000,
  });
  useFraming.setState({ busy: false });
  if (result.status !== 'ok') {
    useFraming.setState({ note: failureText(result) });
    return;
  }
  if (result.reply.kind !== 'framePositionSuggested') return;
  const now = useProjectSettings.getState().settings?.frame;
  if (!now || !sameFrame(now, asked)) return;
  void setFrame({ position: result.reply.position });
  useFraming.setState({ note: result.reply.face_detected ? null : i18n.t('framing.noFace') });
}

// ---- Clip zoom -----------------------------------------------------------------

export const kZoomPercent = 10;

export type ZoomCheck =
  | { clipId: number; fits: true; anchor: JsonValue }
  | { clipId: number; fits: false; text: string };

export const useClipZoom = create<{ check: ZoomCheck | null; asking: boolean }>(() => ({ check: null, asking: false }));

const kZoomReasons = ['noFace', 'multipleFaces', 'noRoom', 'tooMuchZoom'];

export function blockedText(reply: Pick<ClipZoomAnalyzedReply, 'reason' | 'max_percent'>): string {
  const reason = reply.reason ?? '';
  if (!kZoomReasons.includes(reason)) return reason;
  return i18n.t(`framing.zoom_${reason}`, { max: reply.max_percent ?? 0 });
}

// The clip under the playhead: the kept clips in programme order.
export function clipAtPlayhead(): number | null {
  const { clips } = useEditor.getState();
  const at = usePlayback.getState().position;
  let start = 0;
  for (const clip of clips) {
    if (clip.struck) continue;
    const length = clip.sourceOut.num / clip.sourceOut.den - clip.sourceIn.num / clip.sourceIn.den;
    if (at < start + length) return clip.id;
    start += length;
  }
  return null;
}

export async function checkZoom(clipId: number): Promise<void> {
  const source = sourceId();
  const frame = useProjectSettings.getState().settings?.frame;
  if (source === null) return;
  useClipZoom.setState({ asking: true, check: null });
  const result = await request('analyzeClipZoom', {
    source_id: source, clip_id: clipId, percent: kZoomPercent, frame: frame?.frame ?? null, frame_position: frame?.position ?? null,
  });
  let check: ZoomCheck | null = null;
  if (result.status !== 'ok') check = { clipId, fits: false, text: failureText(result) };
  else if (result.reply.kind === 'clipZoomAnalyzed') {
    const reply = result.reply;
    check = reply.eligible ? { clipId, fits: true, anchor: reply.anchor } : { clipId, fits: false, text: blockedText(reply) };
  }
  useClipZoom.setState({ asking: false, check });
}

export function applyZoom(): void {
  const check = useClipZoom.getState().check;
  if (!check?.fits) return;
  const zoom = { percent: kZoomPercent, anchor: check.anchor };
  applyEdit({ kind: 'SetClipZoom', clip: check.clipId, zoom }, (clips) =>
    clips.map((c) => (c.id === check.clipId ? { ...c, zoom } : c)),
  );
  useClipZoom.setState({ check: null });
}
