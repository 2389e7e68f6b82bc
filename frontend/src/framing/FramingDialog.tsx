// The crop and framing dialog: the current frame large, the preset's crop
// over it with the outside dimmed, dragged or moved with ← and →; the safe
// areas and face boxes inside it, auto-frame, the scrub bar, and a clip's zoom.
import { type KeyboardEvent, type PointerEvent, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { flags } from '../flags';
import { previewFrames } from '../preview/channel';
import { drawFrame } from '../preview/draw';
import { ScrubBar } from '../preview/ScrubBar';
import { FramePresetSelect } from '../settings/FramePresetSelect';
import { setFrame, useProjectSettings } from '../settings/store';
import { Dialog } from '../ui/Dialog';
import { Switch } from '../ui/Switch';
import { type Box, cropBox, draggedPosition, safeBox, steppedPosition } from './crop';
import {
  type Faces, applyZoom, autoFrame, checkZoom, clipAtPlayhead, closeFraming, detectFaces, kPlatforms, loadSafeAreas,
  useClipZoom, useFraming,
} from './framing';
import './framing.css';

const percent = (box: Box) => ({
  left: `${box.x * 100}%`, top: `${box.y * 100}%`, width: `${box.w * 100}%`, height: `${box.h * 100}%`,
});

export function FaceBoxes({ faces }: { faces: Faces }) {
  const { t } = useTranslation();
  if (faces.width <= 0 || faces.height <= 0) return null;
  return (
    <>
      {faces.boxes.map((face, i) => (
        <div
          key={i}
          className="vc-face-box"
          data-score={face.score}
          style={percent({
            x: (face.cx - face.w / 2) / faces.width, y: (face.cy - face.h / 2) / faces.height,
            w: face.w / faces.width, h: face.h / faces.height,
          })}
        >
          <span className="vc-face-score">{t('framing.score', { score: face.score.toFixed(2) })}</span>
        </div>
      ))}
    </>
  );
}

// The newest preview frame, and the picture's shape (width over height).
function useFrameCanvas(): [React.RefObject<HTMLCanvasElement | null>, { width: number; height: number }] {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ width: 16, height: 9 });
  useEffect(
    () =>
      previewFrames.subscribe((frame) => {
        if (!canvas.current) return;
        drawFrame(canvas.current, frame);
        const { width, height } = frame.header;
        setSize((s) => (s.width === width && s.height === height ? s : { width, height }));
      }),
    [],
  );
  return [canvas, size];
}

function Stage() {
  const { t } = useTranslation();
  const [canvas, size] = useFrameCanvas();
  const frame = useProjectSettings((s) => s.settings?.frame);
  const { showSafe, platform, safeAreas, showFaces, faces } = useFraming();
  const stage = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; position: number } | null>(null);
  const crop = frame?.frame ? cropBox(frame.frame, size.width, size.height, frame.position) : null;

  // Pressed on the crop, the drag follows the pointer anywhere over the picture.
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!frame) return;
    event.preventDefault();
    drag.current = { x: event.clientX, position: frame.position };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const width = stage.current?.getBoundingClientRect().width ?? 0;
    if (!drag.current || !crop || width <= 0) return;
    void setFrame({ position: draggedPosition(drag.current.position, (event.clientX - drag.current.x) / width, crop.w) });
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!frame) return;
    const next = steppedPosition(frame.position, event.key, event.shiftKey);
    if (next === null) return;
    event.preventDefault();
    event.stopPropagation();
    void setFrame({ position: next });
  };

  return (
    <div
      ref={stage}
      className="vc-framing-stage"
      style={{ aspectRatio: `${size.width} / ${size.height}` }}
      onPointerMove={onPointerMove}
      onPointerUp={() => (drag.current = null)}
      onPointerLeave={() => (drag.current = null)}
    >
      <canvas ref={canvas} className="vc-framing-canvas" width={0} height={0} />
      {crop && (
        <>
          <div className="vc-framing-dim" style={percent({ x: 0, y: 0, w: crop.x, h: 1 })} />
          <div className="vc-framing-dim" style={percent({ x: crop.x + crop.w, y: 0, w: 1 - crop.x - crop.w, h: 1 })} />
          <div
            className="vc-framing-crop"
            style={percent(crop)}
            role="slider"
            tabIndex={0}
            aria-label={t('framing.crop')}
            aria-valuemin={0}
            aria-valuemax={1}
            aria-valuenow={frame!.position}
            onPointerDown={onPointerDown}
            onKeyDown={onKeyDown}
          />
          {showSafe && safeAreas && (
            <div className="vc-framing-safe" data-platform={platform} style={percent(safeBox(crop, safeAreas.insets[platform], safeAreas.canvas))} />
          )}
        </>
      )}
      {showFaces && faces && <FaceBoxes faces={faces} />}
    </div>
  );
}

function Controls() {
  const { t } = useTranslation();
  const frame = useProjectSettings((s) => s.settings?.frame);
  const { showSafe, platform, showFaces, note, busy } = useFraming();
  return (
    <div className="vc-framing-controls">
      <FramePresetSelect />
      <button type="button" data-action="auto-frame" disabled={!frame?.frame || busy} onClick={() => void autoFrame()}>
        {t('framing.autoFrame')}
      </button>
      <Switch
        label={t('framing.safeAreas')}
        checked={showSafe}
        onCheckedChange={(on) => {
          useFraming.setState({ showSafe: on });
          if (on) void loadSafeAreas();
        }}
      />
      <select aria-label={t('framing.platform')} value={platform} disabled={!showSafe}
        onChange={(e) => useFraming.setState({ platform: e.target.value as (typeof kPlatforms)[number] })}>
        {kPlatforms.map((p) => (
          <option key={p} value={p}>
            {t(`framing.platform_${p}`)}
          </option>
        ))}
      </select>
      <Switch
        label={t('framing.faceBoxes')}
        checked={showFaces}
        onCheckedChange={(on) => {
          useFraming.setState({ showFaces: on, faces: null });
          if (on) void detectFaces();
        }}
      />
      {note && (
        <p className="vc-framing-note" role="status">
          {note}
        </p>
      )}
    </div>
  );
}

export function ClipZoom() {
  const { t } = useTranslation();
  const { check, asking } = useClipZoom();
  return (
    <div className="vc-clip-zoom">
      <button
        type="button"
        data-action="zoom-in"
        disabled={asking}
        onClick={() => {
          const clip = clipAtPlayhead();
          if (clip !== null) void checkZoom(clip);
        }}
      >
        {t('framing.zoomIn')}
      </button>
      {check && (
        <p className="vc-zoom-verdict" data-fits={check.fits}>
          <strong>{check.fits ? t('framing.fits') : t('framing.blocked')}</strong>
          {!check.fits && ` ${check.text}`}
        </p>
      )}
      <button type="button" data-action="apply-zoom" disabled={!check?.fits} onClick={applyZoom}>
        {t('framing.applyZoom')}
      </button>
    </div>
  );
}

export function FramingDialog() {
  const { t } = useTranslation();
  const open = useFraming((s) => s.open);
  return (
    <Dialog title={t('framing.title')} open={open} onOpenChange={(next) => next || closeFraming()}>
      <div className="vc-framing">
        <Stage />
        <ScrubBar />
        <Controls />
        {flags.VITE_VELLUMCAST_ZOOM_CUTS && <ClipZoom />}
      </div>
    </Dialog>
  );
}
