// The Timeline page: a toolbar (zoom and Fit), the programme drawn on one
// canvas at the device pixel ratio, and the synced transcript under it. The
// canvas redraws on an animation frame, only when something it shows changed,
// always from the local timeline.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useHistory } from '../edit/history';
import { useEditor } from '../editor/store';
import { flags } from '../flags';
import { scrubTo } from '../playback/scrub';
import { usePlayback } from '../playback/store';
import { type Palette, type Scene, drawScene, dropBefore, hitTest, kVideoRowHeight, rowsFor } from './draw';
import { moveClip } from './edits';
import { listenTimelineKeys } from './keys';
import {
  type Layout, type View, axisToProgramme, clampZoom, fitZoom, kMaxPxPerSecond, kMinPxPerSecond, kTicks, programmeTicks, programmeToAxis, timeToX,
  tileSlots, visibleClips, visibleWindows, xToTicks, zoomAround,
} from './layout';
import { type Filmstrip, pageFilmstrip, tileImage } from './filmstrip';
import { type Waveform, pageWaveform } from './waveform';
import { currentLayout, select, useTimelinePage } from './store';
import { OverlayLanes } from './OverlayLanes';
import { TranscriptStrip } from './TranscriptStrip';
import './timeline.css';

const kDragStartPx = 4;

function readPalette(element: Element): Palette {
  const style = getComputedStyle(element);
  const v = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    bg: v('--bg', '#111'), surface: v('--surface', '#1b1b1b'), border: v('--border', '#333'), text: v('--text', '#eee'),
    muted: v('--muted', '#999'), accent: v('--accent', '#4a8'), focus: v('--focus', '#48c'), danger: v('--danger', '#d54'),
  };
}

function viewOf(width: number): View {
  const { left, pxPerSecond } = useTimelinePage.getState();
  return { left, pxPerSecond, width };
}

// The filmstrip's tiles: the row's height in device pixels (2 to 256), as
// wide as the source's picture is for that height.
function tileSize(dpr: number): { heightPx: number; tileWidth: number } {
  const source = useEditor.getState().source;
  const aspect = source?.width && source.height ? source.width / source.height : 16 / 9;
  return { heightPx: Math.max(2, Math.min(256, Math.round(kVideoRowHeight * dpr))), tileWidth: kVideoRowHeight * aspect };
}

function filmstripOf(strip: Filmstrip | null, dpr: number): Scene['filmstrip'] {
  const source = useEditor.getState().source;
  if (!strip || !flags.VITE_VELLUMCAST_TIMELINE_FILMSTRIP || !source?.has_video || source.source_id == null) return null;
  const { heightPx, tileWidth } = tileSize(dpr);
  const sourceId = source.source_id;
  return {
    tileWidth,
    imageAt: (micros) => {
      const tile = strip.tile(sourceId, heightPx, micros);
      return tile ? tileImage(tile) : null;
    },
  };
}

function sceneOf(width: number, palette: Palette, waveform: Waveform | null = null, strip: Filmstrip | null = null): Scene {
  const layout = currentLayout();
  const { selection, drag, fps } = useTimelinePage.getState();
  const hasVideo = useEditor.getState().source?.has_video !== false;
  return {
    layout,
    view: viewOf(width),
    rows: rowsFor(hasVideo),
    selection,
    drag,
    playhead: flags.VITE_VELLUMCAST_NLE_PLAYHEAD ? programmeToAxis(layout, programmeTicks(usePlayback.getState().position)) : null,
    fps,
    durations: flags.VITE_VELLUMCAST_CLIP_DURATIONS,
    throughEdits: flags.VITE_VELLUMCAST_THROUGH_EDITS,
    palette,
    peakOver: waveform ? (a, b) => waveform.peakOver(a, b) : null,
    rectified: flags.VITE_VELLUMCAST_RECTIFIED_WAVEFORM,
    scanFraction: waveform?.scanFraction() ?? null,
    filmstrip: filmstripOf(strip, window.devicePixelRatio || 1),
  };
}

// Fits the programme while the user has not zoomed; keeps the playhead in
// view while playing.
function followView(width: number): void {
  const state = useTimelinePage.getState();
  if (state.fitted) {
    const pxPerSecond = fitZoom(currentLayout(), width);
    if (pxPerSecond !== state.pxPerSecond || state.left !== 0) useTimelinePage.setState({ pxPerSecond, left: 0 });
    return;
  }
  const { playing, position } = usePlayback.getState();
  if (!playing) return;
  const x = timeToX(viewOf(width), programmeToAxis(currentLayout(), programmeTicks(position)));
  if (x < 0 || x > width) {
    const left = Math.max(0, programmeToAxis(currentLayout(), programmeTicks(position)) - (0.1 * width / state.pxPerSecond) * kTicks);
    useTimelinePage.setState({ left });
  }
}

function TimelineCanvas() {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = canvasRef.current!;
    const ctx = canvas.getContext('2d');
    let palette = readPalette(canvas);
    let width = canvas.clientWidth;
    let frame: number | null = null;
    // What the drawing shows, in the canvas's attributes (for tools that
    // cannot read pixels): the clips in order, struck ones marked, and the cuts.
    let described: Layout | null = null;
    const describe = (layout: Layout) => {
      described = layout;
      canvas.dataset.clips = layout.clips.map((l) => `${l.clip.id}${l.clip.struck ? 's' : ''}`).join(' ');
      canvas.dataset.cuts = layout.clips.filter((l) => l.cutBefore).map((l) => (l.start / kTicks).toFixed(3)).join(' ');
    };
    const draw = () => {
      frame = null;
      followView(width);
      const scene = sceneOf(width, palette, waveform, strip);
      const dpr = window.devicePixelRatio || 1;
      askPeaks(scene, dpr);
      askTiles(scene, dpr);
      const w = Math.round(width * dpr);
      const h = Math.round(scene.rows.height * dpr);
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
        canvas.style.height = `${scene.rows.height}px`;
      }
      if (!ctx) return;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      drawScene(ctx, scene);
      if (scene.layout !== described) describe(scene.layout);
      canvas.dataset.left = String(scene.view.left);
      canvas.dataset.pxPerSecond = String(scene.view.pxPerSecond);
    };
    const redraw = () => {
      frame ??= requestAnimationFrame(draw);
    };
    const waveform = pageWaveform();
    waveform.changed = redraw;
    const askPeaks = (scene: Scene, dpr: number) => {
      const source = useEditor.getState().source;
      // Asked even where the probe found no audio: a source without any is
      // refused once and its row stays empty.
      if (source?.source_id == null) return;
      waveform.wantWhole(source.source_id, source.duration_micros ?? 0);
      waveform.wantWindows(source.source_id, visibleWindows(scene.layout, scene.view, dpr));
    };
    const strip = pageFilmstrip();
    strip.changed = redraw;
    const askTiles = (scene: Scene, dpr: number) => {
      const source = useEditor.getState().source;
      if (!scene.filmstrip || source?.source_id == null) return;
      const [from, to] = visibleClips(scene.layout, scene.view);
      const times = new Set<number>();
      for (let i = from; i < to; i++) {
        const laid = scene.layout.clips[i]!;
        if (!laid.clip.struck) for (const slot of tileSlots(laid, scene.view, scene.filmstrip.tileWidth)) times.add(slot.micros);
      }
      const { heightPx, tileWidth } = tileSize(dpr);
      strip.want(source.source_id, heightPx, [...times], Math.round((tileWidth / scene.view.pxPerSecond) * 1e6));
    };
    const resize = new ResizeObserver(() => {
      width = canvas.clientWidth;
      palette = readPalette(canvas);
      redraw();
    });
    resize.observe(canvas);

    // ---- Pointer: the ruler scrubs, an edge or a clip is selected, a clip dragged.
    let pointer: { id: number; x: number; mode: 'scrub' | 'clip'; clip?: number } | null = null;
    const seekTo = (x: number) => {
      const at = axisToProgramme(currentLayout(), xToTicks(viewOf(width), x));
      scrubTo(Number(at) / kTicks);
    };
    const onDown = (event: PointerEvent) => {
      if (event.button !== 0) return;
      const scene = sceneOf(width, palette);
      const hit = hitTest(scene, event.offsetX, event.offsetY);
      if (hit.kind === 'ruler') {
        if (!flags.VITE_VELLUMCAST_NLE_PLAYHEAD) return;
        pointer = { id: event.pointerId, x: event.offsetX, mode: 'scrub' };
        canvas.setPointerCapture(event.pointerId);
        seekTo(event.offsetX);
        return;
      }
      if (hit.kind === 'edge') select({ kind: 'edge', edge: hit.edge, clip: hit.clip });
      else if (hit.kind === 'clip') {
        select({ kind: 'clip', clip: hit.clip });
        if (flags.VITE_VELLUMCAST_CLIP_REORDER) {
          pointer = { id: event.pointerId, x: event.offsetX, mode: 'clip', clip: hit.clip };
          canvas.setPointerCapture(event.pointerId);
        }
      } else select(null);
    };
    const onMove = (event: PointerEvent) => {
      if (!pointer || pointer.id !== event.pointerId) return;
      if (pointer.mode === 'scrub') {
        seekTo(event.offsetX);
        return;
      }
      const drag = useTimelinePage.getState().drag;
      if (!drag && Math.abs(event.offsetX - pointer.x) < kDragStartPx) return;
      const before = dropBefore(currentLayout(), viewOf(width), event.offsetX);
      useTimelinePage.setState({ drag: { clip: pointer.clip!, before, moved: true } });
    };
    const onUp = (event: PointerEvent) => {
      if (!pointer || pointer.id !== event.pointerId) return;
      pointer = null;
      const drag = useTimelinePage.getState().drag;
      if (!drag) return;
      useTimelinePage.setState({ drag: null });
      if (drag.before !== drag.clip) moveClip(drag.clip, drag.before);
    };
    const onCancel = () => {
      pointer = null;
      useTimelinePage.setState({ drag: null });
    };
    // ---- Wheel: Ctrl zooms around the pointer, the wheel and Shift+wheel pan.
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const view = viewOf(width);
      if (event.ctrlKey) {
        const next = zoomAround(view, event.offsetX, Math.exp(-event.deltaY * 0.002));
        useTimelinePage.setState({ left: next.left, pxPerSecond: next.pxPerSecond, fitted: false });
        return;
      }
      const dx = event.deltaX !== 0 ? event.deltaX : event.deltaY;
      const left = Math.max(0, view.left + (dx / view.pxPerSecond) * kTicks);
      useTimelinePage.setState({ left, fitted: false });
    };
    canvas.addEventListener('pointerdown', onDown);
    canvas.addEventListener('pointermove', onMove);
    canvas.addEventListener('pointerup', onUp);
    canvas.addEventListener('pointercancel', onCancel);
    canvas.addEventListener('lostpointercapture', onUp);
    canvas.addEventListener('wheel', onWheel, { passive: false });
    const stops = [
      useHistory.subscribe(redraw),
      useTimelinePage.subscribe(redraw),
      usePlayback.subscribe(redraw),
      useEditor.subscribe((s, prev) => {
        if (s.source !== prev.source) redraw();
      }),
      listenTimelineKeys(onCancel),
    ];
    redraw();
    return () => {
      stops.forEach((stop) => stop());
      waveform.changed = () => undefined;
      strip.changed = () => undefined;
      resize.disconnect();
      if (frame !== null) cancelAnimationFrame(frame);
      canvas.removeEventListener('pointerdown', onDown);
      canvas.removeEventListener('pointermove', onMove);
      canvas.removeEventListener('pointerup', onUp);
      canvas.removeEventListener('pointercancel', onCancel);
      canvas.removeEventListener('lostpointercapture', onUp);
      canvas.removeEventListener('wheel', onWheel);
    };
  }, []);
  return <canvas ref={canvasRef} className="vc-timeline-canvas" data-testid="timeline-canvas" />;
}

// The slider runs over the zoom's logarithm, so each step is the same factor.
const kSliderSteps = 1000;
const logMin = Math.log(kMinPxPerSecond);
const logSpan = Math.log(kMaxPxPerSecond) - logMin;
const toSlider = (pxPerSecond: number) => Math.round(((Math.log(pxPerSecond) - logMin) / logSpan) * kSliderSteps);
const fromSlider = (value: number) => clampZoom(Math.exp(logMin + (value / kSliderSteps) * logSpan));

function Toolbar() {
  const { t } = useTranslation();
  const pxPerSecond = useTimelinePage((s) => s.pxPerSecond);
  const burnIn = useTimelinePage((s) => s.burnIn);
  return (
    <div className="vc-timeline-toolbar" role="toolbar" aria-label={t('timeline.toolbar')}>
      <label className="vc-timeline-zoom">
        {t('timeline.zoom')}
        <input
          type="range"
          min={0}
          max={kSliderSteps}
          value={toSlider(pxPerSecond)}
          onChange={(e) => useTimelinePage.setState({ pxPerSecond: fromSlider(Number(e.target.value)), fitted: false })}
        />
      </label>
      <button type="button" className="vc-button" onClick={() => useTimelinePage.setState({ fitted: true })}>
        {t('timeline.fit')}
      </button>
      {flags.VITE_VELLUMCAST_BURNIN_CAPTIONS ? (
        <label className="vc-timeline-burnin">
          <input type="checkbox" checked={burnIn} onChange={(e) => useTimelinePage.setState({ burnIn: e.target.checked })} />
          {t('timeline.burnIn')}
        </label>
      ) : null}
    </div>
  );
}

export function TimelinePage() {
  const { t } = useTranslation();
  const empty = useHistory((s) => s.timeline.length === 0);
  return (
    <div className="vc-timeline" data-testid="timeline-page">
      <Toolbar />
      {empty ? <p className="vc-timeline-empty">{t('timeline.empty')}</p> : null}
      {flags.VITE_VELLUMCAST_OVERLAYS ? <OverlayLanes /> : null}
      <TimelineCanvas />
      <TranscriptStrip />
    </div>
  );
}
