// The overlay lanes' state and edits: the connected clips (text, image and
// video laid over the programme) and the files they show. Each edit is drawn
// at once and sent through the edit queue as one undo step; a refusal puts the
// clip back where it was and shows the engine's translated error. The lists
// are read again from the engine once the queue settles after any change.
import { create } from 'zustand';
import { openDialog } from '../bridge/host';
import { type RequestResult, request } from '../bridge/requests';
import { subscribe } from '../bridge/events';
import type { JsonObject } from '../bridge/wire/json';
import type { EditCommand, OpName } from '../bridge/wire/requests';
import { annotationEdit, editQueue, useHistory } from '../edit/history';
import { type Rational, fromWire, kTicksPerSecond, rational, sub, ticksOf, toWire } from '../edit/rational';
import type { Clip } from '../edit/timeline';
import { replyOf, resultText } from '../editor/store';
import { flags } from '../flags';
import { i18n } from '../i18n';
import { usePlayback } from '../playback/store';
import { showToast } from '../ui/Toast';
import { type Layout, clipAtProgramme, programmeTicks, programmeToAxis, snapToGrid, sourceAtProgramme } from './layout';
import { currentLayout } from './store';

export type OverlayContent =
  | { kind: 'text'; text: string; style: JsonObject }
  | { kind: 'image' | 'video'; asset: number };

export interface Overlay {
  id: number;
  clip: number; // the host clip
  at: Rational; // source time inside the host
  duration: Rational;
  lane: number;
  content: OverlayContent;
  active: boolean;
  startTicks: number | null; // the engine's output span
  endTicks: number | null;
}

export interface OverlayAsset {
  id: number;
  kind: 'image' | 'video';
  path: string;
  fileName: string;
  duration: Rational | null;
  missing: boolean;
}

interface OverlaysState {
  overlays: Overlay[];
  assets: OverlayAsset[];
  selected: number | null;
  // An asset file being read for an import or a relink (0..1), or null.
  progress: number | null;
}

export const useOverlays = create<OverlaysState>(() => ({ overlays: [], assets: [], selected: null, progress: null }));

// ---- Reading the engine's records -----------------------------------------------

type Loose = Record<string, unknown>;
const isObject = (v: unknown): v is Loose => typeof v === 'object' && v !== null && !Array.isArray(v);
const isRational = (v: unknown): v is { num: number; den: number } =>
  isObject(v) && typeof v.num === 'number' && typeof v.den === 'number' && v.den > 0;
const num = (v: unknown): number | null => (typeof v === 'number' ? v : null);

function readContent(v: unknown): OverlayContent | null {
  if (!isObject(v)) return null;
  if (v.kind === 'text' && typeof v.text === 'string' && isObject(v.style)) return { kind: 'text', text: v.text, style: v.style as JsonObject };
  if ((v.kind === 'image' || v.kind === 'video') && typeof v.asset === 'number') return { kind: v.kind, asset: v.asset };
  return null;
}

export function readOverlay(v: unknown): Overlay | null {
  if (!isObject(v) || typeof v.id !== 'number' || typeof v.clip !== 'number' || typeof v.lane !== 'number') return null;
  if (!isRational(v.at) || !isRational(v.duration)) return null;
  const content = readContent(v.content);
  if (!content) return null;
  return {
    id: v.id, clip: v.clip, at: fromWire(v.at), duration: fromWire(v.duration), lane: v.lane, content,
    active: v.active === true, startTicks: num(v.startTicks), endTicks: num(v.endTicks),
  };
}

export function readAsset(v: unknown): OverlayAsset | null {
  if (!isObject(v) || typeof v.id !== 'number' || (v.kind !== 'image' && v.kind !== 'video')) return null;
  if (typeof v.path !== 'string' || typeof v.fileName !== 'string') return null;
  return { id: v.id, kind: v.kind, path: v.path, fileName: v.fileName, duration: isRational(v.duration) ? fromWire(v.duration) : null, missing: v.missing === true };
}

const readAll = <T>(values: readonly unknown[], read: (v: unknown) => T | null): T[] =>
  values.map(read).filter((r): r is T => r !== null);

// ---- Loading ----------------------------------------------------------------------

async function loadOverlays(): Promise<void> {
  const reply = replyOf(await request('getConnectedClips', {}), 'connectedClips');
  if (reply) useOverlays.setState({ overlays: readAll(reply.connected, readOverlay) });
}

export async function loadAssets(): Promise<void> {
  const reply = replyOf(await request('getConnectedAssets', {}), 'connectedAssets');
  if (reply) useOverlays.setState({ assets: readAll(reply.assets, readAsset) });
}

let stale = false;

// After any change of the edit history (an edit, an undo, a redo, a
// reload), the connected clips are read again once the queue is idle: a
// strike can take an overlay's place away, an undo can bring one back.
function readAgainWhenIdle(): void {
  stale = true;
  void editQueue().whenIdle().then(() => {
    if (!stale) return;
    stale = false;
    editQueue().push(loadOverlays);
  });
}

// A project opened: forget the last one's lists and read this one's.
export function startOverlays(hasProject: boolean): void {
  stale = false;
  useOverlays.setState({ overlays: [], assets: [], selected: null, progress: null });
  if (!hasProject) return;
  editQueue().push(loadOverlays);
  editQueue().push(loadAssets);
}

export function followHistory(): () => void {
  return useHistory.subscribe((s, prev) => {
    if (s.timeline !== prev.timeline || s.undo !== prev.undo || s.redo !== prev.redo) readAgainWhenIdle();
  });
}

// ---- Where the bars sit -------------------------------------------------------------

// Each clip's start in programme ticks and its source in point; a struck
// clip's start is where the programme goes on after it.
function programmeStarts(timeline: readonly Clip[]): Map<number, { start: bigint; in: Rational }> {
  const starts = new Map<number, { start: bigint; in: Rational }>();
  let programme = 0n;
  for (const clip of timeline) {
    starts.set(clip.id, { start: programme, in: clip.in });
    if (!clip.struck) programme += tickCount(sub(clip.out, clip.in));
  }
  return starts;
}

const tickCount = (r: Rational): bigint => ticksOf(r) ?? (r.num * kTicksPerSecond) / r.den;

export interface PlacedOverlay {
  overlay: Overlay;
  start: number; // axis ticks
  end: number;
}

// With linked lanes a bar follows its host clip on the local timeline at
// once; otherwise it sits where the engine last placed it.
export function placeOverlays(overlays: readonly Overlay[], timeline: readonly Clip[], layout: Layout): PlacedOverlay[] {
  const starts = programmeStarts(timeline);
  const placed: PlacedOverlay[] = [];
  for (const overlay of overlays) {
    const host = starts.get(overlay.clip);
    let programme: bigint | null = null;
    if (flags.VITE_VELLUMCAST_TIMELINE_LINKED_LANES && host) programme = host.start + tickCount(sub(overlay.at, host.in));
    else if (overlay.startTicks !== null) programme = BigInt(overlay.startTicks);
    if (programme === null) continue;
    const start = programmeToAxis(layout, programme < 0n ? 0n : programme);
    placed.push({ overlay, start, end: start + Number(tickCount(overlay.duration)) });
  }
  return placed;
}

// ---- Edits ---------------------------------------------------------------------------

const kDefaultSeconds = 5;
const kMinDuration = rational(1, 10);
const kTextStyle: JsonObject = { look: 'classic', font: 'bold', textColor: { r: 255, g: 255, b: 255, a: 255 } };

function refused(result: RequestResult<OpName>): void {
  showToast(resultText(result), 'error');
}

// One connected-clip command: the local list changes at once, the command is
// one undo step; a refusal puts the list back as it was.
function overlayEdit(id: number, change: Partial<Overlay> | null, command: JsonObject): void {
  const before = useOverlays.getState().overlays;
  const after = change === null ? before.filter((o) => o.id !== id) : before.map((o) => (o.id === id ? { ...o, ...change } : o));
  useOverlays.setState({ overlays: after });
  void annotationEdit(
    () => request('applyCommand', { command: command as EditCommand, origin: 'timeline' }),
    (result) => replyOf(result, 'applied') !== null,
  ).then((result) => {
    if (replyOf(result, 'applied')) return;
    if (useOverlays.getState().overlays === after) useOverlays.setState({ overlays: before });
    refused(result);
  });
}

const overlayOf = (id: number) => useOverlays.getState().overlays.find((o) => o.id === id) ?? null;

// A bar dragged along its lane to a new programme start: it attaches to the
// clip playing there, at the source time that clip plays then.
export function moveOverlay(id: number, programme: bigint): void {
  const overlay = overlayOf(id);
  const laid = clipAtProgramme(currentLayout(), programme < 0n ? 0n : programme);
  if (!overlay || !laid) return;
  const at = snapToGrid(sourceAtProgramme(laid, programme < 0n ? 0n : programme));
  overlayEdit(id, { clip: laid.clip.id, at }, { kind: 'MoveConnectedClip', id, clip: laid.clip.id, at: toWire(at) as unknown as JsonObject });
}

export function setOverlayLane(id: number, lane: number): void {
  const overlay = overlayOf(id);
  if (!overlay || lane < 1 || lane === overlay.lane) return;
  overlayEdit(id, { lane }, { kind: 'SetConnectedClipLane', id, lane });
}

export function setOverlayDuration(id: number, duration: Rational): void {
  const overlay = overlayOf(id);
  if (!overlay) return;
  const next = snapToGrid(duration.approx < kMinDuration.approx ? kMinDuration : duration);
  overlayEdit(id, { duration: next }, { kind: 'SetConnectedClipDuration', id, duration: toWire(next) as unknown as JsonObject });
}

export function deleteOverlay(id: number): void {
  if (!overlayOf(id)) return;
  if (useOverlays.getState().selected === id) useOverlays.setState({ selected: null });
  overlayEdit(id, null, { kind: 'DeleteConnectedClip', id });
}

// A new connected clip at the playhead; the engine picks the first free lane.
async function addOverlay(content: OverlayContent, duration: Rational): Promise<void> {
  const at = programmeTicks(usePlayback.getState().position);
  const laid = clipAtProgramme(currentLayout(), at);
  if (!laid) return;
  const result = await annotationEdit(
    () => request('addConnectedClip', {
      clip: laid.clip.id, at: toWire(snapToGrid(sourceAtProgramme(laid, at))), duration: toWire(duration),
      content: content as OverlayContent & JsonObject, origin: 'timeline',
    }),
    (r) => replyOf(r, 'connectedClipAdded') !== null,
  );
  if (!replyOf(result, 'connectedClipAdded')) refused(result);
}

export function addTextOverlay(): Promise<void> {
  return addOverlay({ kind: 'text', text: i18n.t('timeline.overlayText'), style: kTextStyle }, rational(kDefaultSeconds));
}

const kExtensions = { image: ['png', 'jpg', 'jpeg'], video: ['mp4', 'm4v', 'mov', 'mkv', 'webm'] };

async function chooseFile(kind: 'image' | 'video'): Promise<string | null> {
  try {
    return await openDialog({ filters: [{ name: i18n.t(`timeline.${kind}Files`), extensions: kExtensions[kind] }] });
  } catch (error) {
    showToast(String(error), 'error');
    return null;
  }
}

// Reading and hashing a long file takes a while: its progress shows.
async function withProgress<T>(work: () => Promise<T>): Promise<T> {
  useOverlays.setState({ progress: 0 });
  const stop = subscribe((event) => {
    if (event.event === 'assetProgress') useOverlays.setState({ progress: event.fraction });
  });
  try {
    return await work();
  } finally {
    stop();
    useOverlays.setState({ progress: null });
  }
}

// An image or a video: chosen, registered as an asset, then laid at the playhead.
export async function addFileOverlay(kind: 'image' | 'video', chosen?: string): Promise<void> {
  const path = chosen ?? (await chooseFile(kind));
  if (!path) return;
  const result = await withProgress(() => request('importConnectedAsset', { path, kind }));
  await loadAssets();
  const imported = replyOf(result, 'connectedAssetImported');
  const asset = imported ? readAsset(imported.asset) : null;
  if (!asset) {
    refused(result);
    return;
  }
  await addOverlay({ kind, asset: asset.id }, asset.duration ?? rational(kDefaultSeconds));
}

// Points a moved asset at its file again; the engine checks it is the same content.
export async function relinkAsset(asset: number, chosen?: string): Promise<void> {
  const kind = useOverlays.getState().assets.find((a) => a.id === asset)?.kind ?? 'image';
  const path = chosen ?? (await chooseFile(kind));
  if (!path) return;
  const result = await withProgress(() => request('relinkConnectedAsset', { asset, path }));
  if (!replyOf(result, 'connectedAssetRelinked')) refused(result);
  await loadAssets();
}
