// The Timeline page's own state: the view (where the axis starts and the
// zoom), the selection, a reorder drag in progress, and the source's frame
// step. The clips themselves are the edit history's local timeline.
import { create } from 'zustand';
import { type Rational, rational } from '../edit/rational';
import { flags } from '../flags';
import { useHistory } from '../edit/history';
import { type Layout, layOut } from './layout';

// An edge is a clip's outer start or end, or the seam after a clip (where the
// next playing clip starts).
export type Selection =
  | { kind: 'clip'; clip: number }
  | { kind: 'edge'; edge: 'in' | 'out' | 'seam'; clip: number }
  | null;

export interface Drag {
  clip: number;
  // The laid clip it would go before (null: the end), once the pointer moved.
  before: number | null;
  moved: boolean;
}

interface TimelinePageState {
  left: number; // ticks at the canvas's left edge
  pxPerSecond: number;
  // Until the user zooms, the view fits the programme.
  fitted: boolean;
  selection: Selection;
  drag: Drag | null;
  // One frame at the source's rate, or 10 ms for a source without video.
  frame: Rational;
  fps: number;
  // "Captions in preview": the preview burns the captions in.
  burnIn: boolean;
}

export const kNoVideoFrame = rational(1, 100);

export const useTimelinePage = create<TimelinePageState>(() => ({
  left: 0,
  pxPerSecond: 50,
  fitted: true,
  selection: null,
  drag: null,
  frame: kNoVideoFrame,
  fps: 100,
  burnIn: false,
}));

// The layout of the local timeline, worked out once per timeline.
let laidFor: { clips: unknown; layout: Layout } | null = null;

export function currentLayout(): Layout {
  const clips = useHistory.getState().timeline;
  if (laidFor?.clips !== clips) laidFor = { clips, layout: layOut(clips, flags.VITE_VELLUMCAST_TIMELINE_OUTPUT_AXIS) };
  return laidFor.layout;
}

export function select(selection: Selection): void {
  useTimelinePage.setState({ selection });
}
