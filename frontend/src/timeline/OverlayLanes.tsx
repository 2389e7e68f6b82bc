// The overlay lanes above the storyline: one row per lane (the highest on
// top), each connected clip a bar from its programme start to its end, drawn
// on the page's axis. A bar drags along its lane or to another, its right end
// sets its duration; Delete removes the focused bar.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useHistory } from '../edit/history';
import { rational } from '../edit/rational';
import { type View, axisToProgramme, kTicks, timeToX } from './layout';
import {
  type OverlayAsset, type PlacedOverlay, addFileOverlay, addTextOverlay, deleteOverlay, loadAssets, moveOverlay, placeOverlays, relinkAsset,
  setOverlayDuration, setOverlayLane, useOverlays,
} from './overlays';
import { currentLayout, useTimelinePage } from './store';

const kLaneHeight = 26;
const kEndHandlePx = 6;
const kDragStartPx = 3;
const kTitleBackground = '#202020';

interface Drag {
  id: number;
  mode: 'move' | 'end';
  pointer: number;
  x: number;
  y: number;
  dx: number;
  dy: number;
}

const cssColour = (c: unknown): string | undefined => {
  if (typeof c !== 'object' || c === null) return undefined;
  const { r, g, b, a } = c as Record<string, number>;
  return `rgba(${r}, ${g}, ${b}, ${(a ?? 255) / 255})`;
};

function Bar({ placed, view, asset, lanes, drag, onDrag }: {
  placed: PlacedOverlay;
  view: View;
  asset: OverlayAsset | null;
  lanes: number;
  drag: Drag | null;
  onDrag: (drag: Drag | null) => void;
}) {
  const { t } = useTranslation();
  const selected = useOverlays((s) => s.selected === placed.overlay.id);
  const { overlay } = placed;
  const mine = drag?.id === overlay.id ? drag : null;
  const left = timeToX(view, placed.start) + (mine?.mode === 'move' ? mine.dx : 0);
  const width = Math.max(4, timeToX(view, placed.end) - timeToX(view, placed.start) + (mine?.mode === 'end' ? mine.dx : 0));
  const top = (lanes - overlay.lane) * kLaneHeight + (mine?.mode === 'move' ? mine.dy : 0);
  const content = overlay.content;
  const label = content.kind === 'text' ? content.text : asset?.fileName ?? t(content.kind === 'image' ? 'timeline.overlayImage' : 'timeline.overlayVideo');

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest('button')) return;
    const box = event.currentTarget.getBoundingClientRect();
    const mode = box.right - event.clientX <= kEndHandlePx ? 'end' : 'move';
    event.currentTarget.setPointerCapture(event.pointerId);
    useOverlays.setState({ selected: overlay.id });
    onDrag({ id: overlay.id, mode, pointer: event.pointerId, x: event.clientX, y: event.clientY, dx: 0, dy: 0 });
  };
  const onPointerMove = (event: React.PointerEvent<HTMLDivElement>) => {
    if (!mine || mine.pointer !== event.pointerId) return;
    onDrag({ ...mine, dx: event.clientX - mine.x, dy: event.clientY - mine.y });
  };
  const onPointerUp = (event: React.PointerEvent<HTMLDivElement>) => {
    if (!mine || mine.pointer !== event.pointerId) return;
    onDrag(null);
    const dx = event.clientX - mine.x;
    const dy = event.clientY - mine.y;
    if (Math.abs(dx) < kDragStartPx && Math.abs(dy) < kDragStartPx) return;
    const ticks = Math.round((dx / view.pxPerSecond) * kTicks);
    if (mine.mode === 'end') {
      setOverlayDuration(overlay.id, rational(BigInt(Math.round(placed.end - placed.start + ticks)), BigInt(kTicks)));
      return;
    }
    // One drag is one command: across lanes it keeps its time.
    const laneShift = -Math.round(dy / kLaneHeight);
    if (laneShift !== 0) setOverlayLane(overlay.id, Math.max(1, overlay.lane + laneShift));
    else moveOverlay(overlay.id, axisToProgramme(currentLayout(), Math.max(0, placed.start + ticks)));
  };
  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Delete' && event.key !== 'Backspace') return;
    event.preventDefault();
    event.stopPropagation();
    deleteOverlay(overlay.id);
  };
  // A title without a background of its own is shown on a dark one, as over a picture.
  const style = content.kind === 'text'
    ? { color: cssColour(content.style.textColor), background: cssColour(content.style.background) ?? kTitleBackground }
    : {};
  return (
    <div
      className="vc-overlay-bar"
      data-testid="overlay-bar"
      data-overlay={overlay.id}
      data-kind={content.kind}
      data-lane={overlay.lane}
      data-active={overlay.active}
      data-selected={selected || undefined}
      data-missing={asset?.missing || undefined}
      tabIndex={0}
      title={overlay.active ? label : `${label} — ${t('timeline.overlayInactive')}`}
      style={{ left, width, top, height: kLaneHeight - 4, ...style }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => onDrag(null)}
      onKeyDown={onKeyDown}
    >
      {asset?.missing ? (
        <>
          <span className="vc-overlay-badge" data-testid="overlay-missing" title={t('timeline.overlayMissing')} aria-label={t('timeline.overlayMissing')}>!</span>
          <button type="button" className="vc-overlay-relink" data-testid="overlay-relink" onClick={() => void relinkAsset(asset.id)}>
            {t('timeline.relink')}
          </button>
        </>
      ) : null}
      <span className="vc-overlay-label">{label}</span>
    </div>
  );
}

export function OverlayLanes() {
  const { t } = useTranslation();
  const overlays = useOverlays((s) => s.overlays);
  const assets = useOverlays((s) => s.assets);
  const progress = useOverlays((s) => s.progress);
  const timeline = useHistory((s) => s.timeline);
  const left = useTimelinePage((s) => s.left);
  const pxPerSecond = useTimelinePage((s) => s.pxPerSecond);
  const [drag, setDrag] = useState<Drag | null>(null);
  // A file moved away while the page was hidden or the window in the
  // background shows its badge when the user comes back.
  useEffect(() => {
    const check = () => void loadAssets();
    check();
    window.addEventListener('focus', check);
    return () => window.removeEventListener('focus', check);
  }, []);
  const lanesRef = useRef<HTMLDivElement>(null);
  const view: View = { left, pxPerSecond, width: lanesRef.current?.clientWidth ?? 0 };
  const placed = placeOverlays(overlays, timeline, currentLayout());
  const lanes = overlays.reduce((most, o) => Math.max(most, o.lane), 0);
  const assetOf = (id: number) => assets.find((a) => a.id === id) ?? null;
  return (
    <div className="vc-overlays" data-testid="overlay-lanes">
      <div className="vc-overlays-tools">
        <button type="button" className="vc-button" onClick={() => void addTextOverlay()}>{t('timeline.addText')}</button>
        <button type="button" className="vc-button" data-testid="overlay-add-image" onClick={() => void addFileOverlay('image')}>
          {t('timeline.addImage')}
        </button>
        <button type="button" className="vc-button" onClick={() => void addFileOverlay('video')}>{t('timeline.addVideo')}</button>
        {progress !== null ? <progress className="vc-overlays-progress" max={1} value={progress} aria-label={t('timeline.reading')} /> : null}
      </div>
      <div ref={lanesRef} className="vc-overlay-lanes" style={{ height: lanes * kLaneHeight }}>
        {placed.map((p) => (
          <Bar
            key={p.overlay.id}
            placed={p}
            view={view}
            asset={p.overlay.content.kind === 'text' ? null : assetOf(p.overlay.content.asset)}
            lanes={lanes}
            drag={drag}
            onDrag={setDrag}
          />
        ))}
      </div>
    </div>
  );
}
