// Where a frame preset's crop sits on the picture, as fractions of the
// picture (0..1 each way): as tall as the picture, as wide as the preset's
// shape allows, moved sideways by the position (0 the left edge, 1 the right).
import type { FramePreset } from '../bridge/wire/requests';

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

// Width over height.
export const kPresetAspect: Record<FramePreset, number> = { vertical916: 9 / 16, square11: 1 };

// The safe areas are given in pixels of the 1080×1920 vertical canvas.
export interface Insets {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export function clamp01(value: number): number {
  return Math.min(1, Math.max(0, value));
}

// A picture narrower than the preset keeps its width, and the crop is
// centred vertically instead.
export function cropBox(preset: FramePreset, pictureWidth: number, pictureHeight: number, position: number): Box {
  if (pictureWidth <= 0 || pictureHeight <= 0) return { x: 0, y: 0, w: 1, h: 1 };
  const aspect = kPresetAspect[preset];
  const w = Math.min(1, (pictureHeight * aspect) / pictureWidth);
  const h = Math.min(1, pictureWidth / aspect / pictureHeight);
  return { x: clamp01(position) * (1 - w), y: (1 - h) / 2, w, h };
}

// The position a drag leaves, from where it started: dx is the pointer's
// move as a fraction of the picture's width.
export function draggedPosition(start: number, dx: number, cropWidth: number): number {
  const room = 1 - cropWidth;
  return room <= 0 ? start : clamp01(start + dx / room);
}

// ← and → move by a small step, with Shift by a larger one.
export function steppedPosition(position: number, key: string, shift: boolean): number | null {
  const step = shift ? 0.1 : 0.01;
  if (key === 'ArrowLeft') return clamp01(position - step);
  if (key === 'ArrowRight') return clamp01(position + step);
  return null;
}

// The safe area inside the crop, the insets scaled from the canvas to the crop.
export function safeBox(crop: Box, insets: Insets, canvas: { width: number; height: number }): Box {
  const sx = crop.w / canvas.width;
  const sy = crop.h / canvas.height;
  return {
    x: crop.x + insets.left * sx,
    y: crop.y + insets.top * sy,
    w: Math.max(0, crop.w - (insets.left + insets.right) * sx),
    h: Math.max(0, crop.h - (insets.top + insets.bottom) * sy),
  };
}

// Programme seconds as the framing requests send them: whole milliseconds over 1000.
export function millisOf(seconds: number): number {
  return Math.round(seconds * 1000);
}
