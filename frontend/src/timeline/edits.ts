// What the Timeline page's keys and drags do to the programme: each becomes
// one timeline command, predicted and sent through the edit history. Every
// time sent is built from the clips' exact times and whole ticks, so it lies
// on the engine's grid.
import { request } from '../bridge/requests';
import { type TimelineEdit, applyTimelineEdit } from '../edit/history';
import { type Rational, ZERO, add, lt, rational, sub } from '../edit/rational';
import type { TimelineCommand } from '../edit/timeline';
import { replyOf } from '../editor/store';
import { usePlayback } from '../playback/store';
import { type LaidClip, clipAtProgramme, programmeTicks, snapToGrid, sourceAtProgramme } from './layout';
import { currentLayout, kNoVideoFrame, select, useTimelinePage } from './store';

const send = (command: TimelineCommand, op: TimelineEdit['send'] = { op: 'applyCommand' }) =>
  applyTimelineEdit({ command, send: op });

function laidClip(id: number): LaidClip | null {
  return currentLayout().clips.find((l) => l.clip.id === id) ?? null;
}

// The playing clip under the playhead, with the playhead in programme ticks.
function atPlayhead(): { laid: LaidClip | null; at: bigint } {
  const at = programmeTicks(usePlayback.getState().position);
  return { laid: clipAtProgramme(currentLayout(), at), at };
}

// ---- Split and heal -------------------------------------------------------------

// A blade at the source time the playhead shows: a through edit.
export function splitAtPlayhead(): boolean {
  const { laid, at } = atPlayhead();
  if (!laid) return false;
  return send({ kind: 'BladeAt', at: sourceAtProgramme(laid, at) });
}

// Delete: a selected clip is struck; a selected through edit is healed.
export function deleteSelection(): boolean {
  const { selection } = useTimelinePage.getState();
  if (!selection) return false;
  if (selection.kind === 'clip') {
    const done = send({ kind: 'DeleteClips', clips: [selection.clip] });
    if (done) select(null);
    return done;
  }
  if (selection.edge !== 'seam') return false;
  const next = seamNext(selection.clip);
  if (!next?.clip.throughEdit) return false;
  const done = send({ kind: 'HealAt', at: next.clip.in });
  if (done) select(null);
  return done;
}

// The laid clip after the seam that follows a clip.
function seamNext(clip: number): LaidClip | null {
  const clips = currentLayout().clips;
  const i = clips.findIndex((l) => l.clip.id === clip);
  return i >= 0 ? clips[i + 1] ?? null : null;
}

// ---- Nudges --------------------------------------------------------------------

const times = (r: Rational, n: number) => rational(r.num * BigInt(n), r.den);

// Moves the selected edge by `frames` frames (negative: earlier). The first
// press of a key sends repeat false, its auto-repeats true.
export function nudgeSelection(frames: number, repeat: boolean): boolean {
  const { selection, frame } = useTimelinePage.getState();
  if (selection?.kind !== 'edge') return false;
  const laid = laidClip(selection.clip);
  if (!laid) return false;
  const { clip } = laid;
  const edge = selection.edge === 'in' ? clip.in : clip.out;
  const step = times(frame, Math.abs(frames));
  const moved = frames < 0 ? (lt(edge, step) ? ZERO : sub(edge, step)) : add(edge, step);
  const to = snapToGrid(moved);
  const kind = selection.edge === 'in' ? 'TrimClipIn' : selection.edge === 'out' ? 'TrimClipOut' : 'RollEdit';
  return send({ kind, clip: clip.id, to }, { op: 'nudgeCutEdge', repeat });
}

// ---- Trim to the playhead ------------------------------------------------------

// Alt+[ and Alt+]: the selected clip's (else the current clip's) in or out
// point goes to the source time the clip would play at the playhead.
export function trimToPlayhead(side: 'in' | 'out'): boolean {
  const { selection } = useTimelinePage.getState();
  const { laid: current, at } = atPlayhead();
  const laid = selection ? laidClip(selection.clip) : current;
  if (!laid || laid.clip.struck) return false;
  const to = sourceAtProgramme(laid, at);
  return send({ kind: side === 'in' ? 'TrimClipIn' : 'TrimClipOut', clip: laid.clip.id, to });
}

// ---- Reorder -------------------------------------------------------------------

// Moves one clip before another (null: to the end) with moveRange over the
// clip's whole span.
export function moveClip(id: number, before: number | null): boolean {
  const moving = laidClip(id);
  const target = before === null ? null : laidClip(before);
  if (!moving || (before !== null && !target)) return false;
  const point = (l: LaidClip, at: Rational) => ({ clip: l.clip.id, at: { num: Number(at.num), den: Number(at.den) } });
  return send(
    { kind: 'MoveClips', first: id, last: id, before },
    {
      op: 'moveRange',
      params: {
        from: point(moving, moving.clip.in),
        to: point(moving, moving.clip.out),
        before: target ? point(target, target.clip.in) : null,
        origin: 'timeline',
      },
    },
  );
}

// ---- The frame step ------------------------------------------------------------

// Asked once per project: one frame at the source's rate, 10 ms without video.
export async function loadFrameStep(): Promise<void> {
  const reply = replyOf(await request('getSourceFrameRate', {}), 'sourceFrameRate');
  const num = reply?.fps_num ?? 0;
  const den = reply?.fps_den ?? 0;
  if (num > 0 && den > 0) useTimelinePage.setState({ frame: rational(den, num), fps: num / den });
  else useTimelinePage.setState({ frame: kNoVideoFrame, fps: 100 });
}
