// Paints the Timeline page's canvas: the ruler, the storyline's video and
// audio rows with their clips, cuts, through edits and crossfades, the
// selection, a reorder's drop marker and the playhead. Only the clips the
// view shows are drawn.
import type { JsonValue } from '../bridge/wire/json';
import { type LaidClip, type Layout, type View, kTicks, rulerLabel, rulerStep, sourceMicrosAt, tileSlots, timeToX, visibleClips } from './layout';
import type { Drag, Selection } from './store';

export const kRulerHeight = 24;
const kRowGap = 4;
export const kVideoRowHeight = 56;
const kAudioRowHeight = 40;
const kEdgeHitPx = 6;
const kNarrowPx = 3;

export interface Rows {
  video: { top: number; height: number } | null;
  audio: { top: number; height: number };
  height: number;
}

export function rowsFor(hasVideo: boolean): Rows {
  let top = kRulerHeight + kRowGap;
  const video = hasVideo ? { top, height: kVideoRowHeight } : null;
  if (video) top += kVideoRowHeight + kRowGap;
  const audio = { top, height: kAudioRowHeight };
  return { video, audio, height: top + kAudioRowHeight + kRowGap };
}

export interface Palette {
  bg: string;
  surface: string;
  border: string;
  text: string;
  muted: string;
  accent: string;
  focus: string;
  danger: string;
}

export interface Scene {
  layout: Layout;
  view: View;
  rows: Rows;
  selection: Selection;
  drag: Drag | null;
  playhead: number | null; // axis ticks
  fps: number;
  durations: boolean;
  throughEdits: boolean;
  palette: Palette;
  // The loudest peak over a stretch of source microseconds, when known.
  peakOver: ((startMicros: number, endMicros: number) => number | null) | null;
  rectified: boolean;
  // The whole-source scan's progress, while it runs.
  scanFraction: number | null;
  // The video row's tiles: their width, and the picture at a source time
  // (null or undefined: none, the row's background shows).
  filmstrip: { tileWidth: number; imageAt: (micros: number) => HTMLCanvasElement | null | undefined } | null;
}

// ---- Hit testing ----------------------------------------------------------------

export type Hit =
  | { kind: 'ruler' }
  | { kind: 'edge'; edge: 'in' | 'out' | 'seam'; clip: number }
  | { kind: 'clip'; clip: number }
  | { kind: 'none' };

// The nearer edge within 6 px wins over the clip under the pointer. Where two
// playing clips meet, the edge is the seam after the first.
export function hitTest(scene: Scene, x: number, y: number): Hit {
  if (y < kRulerHeight) return { kind: 'ruler' };
  const { layout, view } = scene;
  const [from, to] = visibleClips(layout, { ...view, left: view.left - (kEdgeHitPx / view.pxPerSecond) * kTicks, width: view.width + 2 * kEdgeHitPx });
  let best: Hit = { kind: 'none' };
  let bestDistance = kEdgeHitPx + 1;
  for (let i = from; i < to; i++) {
    const laid = layout.clips[i]!;
    if (laid.clip.struck) continue;
    const prev = layout.clips[i - 1];
    const next = layout.clips[i + 1];
    const startX = timeToX(view, laid.start);
    const endX = timeToX(view, laid.end);
    const seamBefore = prev && !prev.clip.struck && prev.end === laid.start;
    const seamAfter = next && !next.clip.struck && next.start === laid.end;
    const edges: [number, Hit][] = [
      [startX, seamBefore ? { kind: 'edge', edge: 'seam', clip: prev.clip.id } : { kind: 'edge', edge: 'in', clip: laid.clip.id }],
      [endX, seamAfter ? { kind: 'edge', edge: 'seam', clip: laid.clip.id } : { kind: 'edge', edge: 'out', clip: laid.clip.id }],
    ];
    for (const [ex, hit] of edges) {
      const d = Math.abs(ex - x);
      if (d < bestDistance) {
        bestDistance = d;
        best = hit;
      }
    }
    if (best.kind === 'none' && startX <= x && x < endX) best = { kind: 'clip', clip: laid.clip.id };
  }
  return best;
}

// The laid clip a drop at x goes before (null: the end): the nearer seam.
export function dropBefore(layout: Layout, view: View, x: number): number | null {
  const playing = layout.clips.filter((l) => !l.clip.struck);
  for (const laid of playing) {
    if (x < (timeToX(view, laid.start) + timeToX(view, laid.end)) / 2) return laid.clip.id;
  }
  return null;
}

// ---- Painting -------------------------------------------------------------------

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  const radius = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.roundRect(x, y, Math.max(0, w), h, radius);
}

function hatch(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, colour: string): void {
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let k = x - h; k < x + w; k += 6) {
    ctx.moveTo(k, y + h);
    ctx.lineTo(k + h, y);
  }
  ctx.stroke();
  ctx.restore();
}

function durationLabel(seconds: number): string {
  const tenths = Math.floor(seconds * 10 + 1e-6);
  const whole = Math.floor(tenths / 10);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}.${tenths % 10}`;
}

// The crossfade's length in ticks from a tail transition's view.
export function tailTicks(tail: JsonValue): number {
  if (tail === null || typeof tail !== 'object' || Array.isArray(tail)) return 0;
  const facets = [tail.audio, tail.video];
  let longest = 0;
  for (const facet of facets) {
    if (facet && typeof facet === 'object' && !Array.isArray(facet) && typeof facet.durationTicks === 'number') {
      longest = Math.max(longest, facet.durationTicks);
    }
  }
  return longest;
}

function drawRuler(ctx: CanvasRenderingContext2D, scene: Scene): void {
  const { view, palette, fps } = scene;
  ctx.fillStyle = palette.surface;
  ctx.fillRect(0, 0, view.width, kRulerHeight);
  const step = rulerStep(view.pxPerSecond, fps);
  const first = Math.floor(view.left / kTicks / step.seconds);
  ctx.strokeStyle = palette.border;
  ctx.fillStyle = palette.muted;
  ctx.font = '11px "IBM Plex Mono", monospace';
  ctx.textBaseline = 'middle';
  ctx.beginPath();
  for (let k = first; ; k++) {
    const seconds = k * step.seconds;
    const x = timeToX(view, seconds * kTicks);
    if (x > view.width) break;
    ctx.moveTo(Math.round(x) + 0.5, kRulerHeight - 8);
    ctx.lineTo(Math.round(x) + 0.5, kRulerHeight);
    ctx.fillText(rulerLabel(seconds, fps, step.frames), x + 3, kRulerHeight / 2 - 2);
  }
  ctx.stroke();
}

function drawClips(ctx: CanvasRenderingContext2D, scene: Scene): void {
  const { layout, view, rows, palette, selection } = scene;
  const [from, to] = visibleClips(layout, view);
  const bands = [rows.video, rows.audio].filter((b): b is { top: number; height: number } => b !== null);
  ctx.font = '11px "IBM Plex Mono", monospace';
  ctx.textBaseline = 'top';
  for (let i = from; i < to; i++) {
    const laid = layout.clips[i]!;
    const x0 = timeToX(view, laid.start);
    const x1 = timeToX(view, laid.end);
    const selected = selection?.kind === 'clip' && selection.clip === laid.clip.id;
    // A clip a few pixels wide is a plain bar with its peaks: at a zoom that
    // shows thousands of clips, paths, strokes and tiles would cost the frame.
    const narrow = x1 - x0 < kNarrowPx;
    bands.forEach((band, b) => {
      ctx.fillStyle = laid.clip.struck ? palette.bg : b === 0 && rows.video ? palette.accent : palette.focus;
      ctx.globalAlpha = laid.clip.struck ? 1 : 0.85;
      if (narrow) {
        ctx.fillRect(x0, band.top, Math.max(1, x1 - x0), band.height);
        ctx.globalAlpha = 1;
        if (band === rows.audio && !laid.clip.struck) drawPeaks(ctx, scene, laid, x0, x1);
        return;
      }
      roundedRect(ctx, x0 + 0.5, band.top, x1 - x0 - 1, band.height, 4);
      ctx.fill();
      ctx.globalAlpha = 1;
      if (laid.clip.struck) hatch(ctx, x0, band.top, x1 - x0, band.height, palette.muted);
      else if (band === rows.audio) drawPeaks(ctx, scene, laid, x0, x1);
      else drawTiles(ctx, scene, laid, band);
      roundedRect(ctx, x0 + 0.5, band.top, x1 - x0 - 1, band.height, 4);
      ctx.strokeStyle = selected ? palette.text : palette.border;
      ctx.lineWidth = selected ? 2 : 1;
      ctx.stroke();
    });
    if (scene.durations && !laid.clip.struck && x1 - x0 > 56) {
      ctx.fillStyle = palette.text;
      ctx.fillText(durationLabel((laid.end - laid.start) / kTicks), x0 + 6, bands[0]!.top + 4);
    }
    drawSeamMarks(ctx, scene, i, x0, bands);
  }
}

// The filmstrip inside a clip: the last tile cropped at the clip's end
// (cropping the picture is far cheaper than clipping the canvas).
function drawTiles(ctx: CanvasRenderingContext2D, scene: Scene, laid: LaidClip, band: { top: number; height: number }): void {
  const strip = scene.filmstrip;
  if (!strip) return;
  const x1 = timeToX(scene.view, laid.end) - 1;
  for (const slot of tileSlots(laid, scene.view, strip.tileWidth)) {
    const image = strip.imageAt(slot.micros);
    const width = Math.min(strip.tileWidth, x1 - slot.x);
    if (!image || width < 1) continue;
    ctx.drawImage(image, 0, 0, (image.width * width) / strip.tileWidth, image.height, slot.x, band.top + 1, width, band.height - 2);
  }
}

// The audio row's peaks inside a clip, one column per pixel: bars from the
// baseline up (rectified), or an envelope mirrored about the middle.
function drawPeaks(ctx: CanvasRenderingContext2D, scene: Scene, laid: LaidClip, x0: number, x1: number): void {
  const { peakOver, view, rows, palette } = scene;
  if (!peakOver) return;
  const band = rows.audio;
  const from = Math.max(0, Math.floor(x0));
  const to = Math.min(view.width, Math.ceil(x1));
  const ticksPerPx = kTicks / view.pxPerSecond;
  ctx.fillStyle = palette.text;
  ctx.globalAlpha = 0.7;
  for (let x = from; x < to; x++) {
    const at = view.left + x * ticksPerPx;
    const peak = peakOver(sourceMicrosAt(laid, at), sourceMicrosAt(laid, at + ticksPerPx));
    if (peak === null) continue;
    const h = Math.min(1, peak) * (band.height - 4);
    if (scene.rectified) ctx.fillRect(x, band.top + band.height - 2 - h, 1, h);
    else ctx.fillRect(x, band.top + band.height / 2 - h / 2, 1, Math.max(1, h));
  }
  ctx.globalAlpha = 1;
}

// Cut notches, through edits and the crossfade wedge at the clip's seams.
function drawSeamMarks(ctx: CanvasRenderingContext2D, scene: Scene, i: number, x0: number, bands: { top: number; height: number }[]): void {
  const { layout, view, palette, rows } = scene;
  const laid = layout.clips[i]!;
  const top = bands[0]!.top;
  const bottom = rows.audio.top + rows.audio.height;
  if (laid.cutBefore && layout.outputAxis) {
    ctx.fillStyle = palette.danger;
    ctx.beginPath();
    ctx.moveTo(x0 - 5, top - 4);
    ctx.lineTo(x0 + 5, top - 4);
    ctx.lineTo(x0, top + 4);
    ctx.closePath();
    ctx.fill();
  }
  if (scene.throughEdits && laid.clip.throughEdit && !laid.clip.struck) {
    ctx.save();
    ctx.setLineDash([3, 3]);
    ctx.strokeStyle = palette.text;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(Math.round(x0) + 0.5, top);
    ctx.lineTo(Math.round(x0) + 0.5, bottom);
    ctx.stroke();
    ctx.restore();
  }
  const fade = laid.clip.struck ? 0 : tailTicks(laid.clip.tail);
  const next = layout.clips[i + 1];
  if (fade > 0 && next) {
    const seam = timeToX(view, laid.end);
    const half = (fade / kTicks) * view.pxPerSecond / 2;
    const band = rows.audio;
    ctx.fillStyle = palette.text;
    ctx.globalAlpha = 0.35;
    ctx.beginPath();
    ctx.moveTo(seam - half, band.top + band.height);
    ctx.lineTo(seam + half, band.top);
    ctx.lineTo(seam + half, band.top + band.height);
    ctx.closePath();
    ctx.fill();
    ctx.globalAlpha = 1;
  }
}

function edgeX(scene: Scene, selection: Selection): number | null {
  if (selection?.kind !== 'edge') return null;
  const laid = scene.layout.clips.find((l) => l.clip.id === selection.clip);
  if (!laid) return null;
  return timeToX(scene.view, selection.edge === 'in' ? laid.start : laid.end);
}

function drawMarks(ctx: CanvasRenderingContext2D, scene: Scene): void {
  const { rows, palette, view } = scene;
  const bottom = rows.audio.top + rows.audio.height;
  const edge = edgeX(scene, scene.selection);
  if (edge !== null) {
    ctx.fillStyle = palette.text;
    ctx.fillRect(edge - 1.5, kRulerHeight, 3, bottom - kRulerHeight);
  }
  if (scene.drag?.moved) {
    const before = scene.drag.before === null ? null : scene.layout.clips.find((l) => l.clip.id === scene.drag!.before);
    const x = before ? timeToX(view, before.start) : timeToX(view, scene.layout.length);
    ctx.fillStyle = palette.focus;
    ctx.fillRect(x - 2, kRulerHeight, 4, bottom - kRulerHeight);
  }
  if (scene.playhead !== null) {
    const x = Math.round(timeToX(view, scene.playhead)) + 0.5;
    ctx.strokeStyle = palette.danger;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(x, 0);
    ctx.lineTo(x, bottom);
    ctx.stroke();
    ctx.fillStyle = palette.danger;
    ctx.beginPath();
    ctx.moveTo(x - 6, 0);
    ctx.lineTo(x + 6, 0);
    ctx.lineTo(x + 6, 10);
    ctx.lineTo(x, 16);
    ctx.lineTo(x - 6, 10);
    ctx.closePath();
    ctx.fill();
  }
}

export function drawScene(ctx: CanvasRenderingContext2D, scene: Scene): void {
  ctx.fillStyle = scene.palette.bg;
  ctx.fillRect(0, 0, scene.view.width, scene.rows.height);
  drawRuler(ctx, scene);
  if (scene.scanFraction !== null) {
    ctx.fillStyle = scene.palette.accent;
    ctx.fillRect(0, kRulerHeight, scene.view.width * Math.min(1, Math.max(0, scene.scanFraction)), 2);
  }
  drawClips(ctx, scene);
  drawMarks(ctx, scene);
}
