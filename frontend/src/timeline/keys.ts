// The Timeline group of shortcuts. They act only while the Timeline page
// shows: the page listens before the window's shortcut listener and takes
// its keys, Delete and Backspace among them, so that in the reader Delete
// still strikes words. A held nudge key tells its auto-repeats apart.
import { type ActionId, registerAction } from '../app/actions';
import { type ShortcutRow, chordMatches, isTextField, parseKeys, registerShortcutRows } from '../app/shortcuts';
import { flags } from '../flags';
import { deleteSelection, nudgeSelection, splitAtPlayhead, trimToPlayhead } from './edits';
import { select, useTimelinePage } from './store';

// The trim and playhead flags gate the whole group; the split needs the
// through-edit flag too.
const kGroupOn = flags.VITE_VELLUMCAST_TIMELINE_TRIM && flags.VITE_VELLUMCAST_NLE_PLAYHEAD;

export const kTimelineRows: readonly ShortcutRow[] = [
  { group: 'Timeline', action: 'timeline-nudge-earlier', keys: [','], flag: 'VITE_VELLUMCAST_TIMELINE_TRIM' },
  { group: 'Timeline', action: 'timeline-nudge-later', keys: ['.'], flag: 'VITE_VELLUMCAST_TIMELINE_TRIM' },
  { group: 'Timeline', action: 'timeline-nudge-earlier-ten', keys: ['Shift+,'], flag: 'VITE_VELLUMCAST_TIMELINE_TRIM' },
  { group: 'Timeline', action: 'timeline-nudge-later-ten', keys: ['Shift+.'], flag: 'VITE_VELLUMCAST_TIMELINE_TRIM' },
  { group: 'Timeline', action: 'timeline-trim-in', keys: ['Alt+['], flag: 'VITE_VELLUMCAST_TIMELINE_TRIM' },
  { group: 'Timeline', action: 'timeline-trim-out', keys: ['Alt+]'], flag: 'VITE_VELLUMCAST_TIMELINE_TRIM' },
  { group: 'Timeline', action: 'timeline-split', keys: ['Mod+b'], flag: 'VITE_VELLUMCAST_THROUGH_EDITS' },
];

interface Press {
  repeat: boolean;
}
const repeatOf = (payload: unknown) => (payload as Press | null)?.repeat === true;

const kActions: [ActionId, (payload: unknown) => void][] = [
  ['timeline-nudge-earlier', (p) => nudgeSelection(-1, repeatOf(p))],
  ['timeline-nudge-later', (p) => nudgeSelection(1, repeatOf(p))],
  ['timeline-nudge-earlier-ten', (p) => nudgeSelection(-10, repeatOf(p))],
  ['timeline-nudge-later-ten', (p) => nudgeSelection(10, repeatOf(p))],
  ['timeline-trim-in', () => trimToPlayhead('in')],
  ['timeline-trim-out', () => trimToPlayhead('out')],
  ['timeline-split', () => splitAtPlayhead()],
];

// Shift turns "," and "." into "<" and ">", and Alt may turn "[" into
// another character: the physical key names them here.
const kCodeKeys: Record<string, string> = { Comma: ',', Period: '.', BracketLeft: '[', BracketRight: ']', KeyB: 'b' };

export function timelineRowFor(event: KeyboardEvent, rows: readonly ShortcutRow[] = kTimelineRows): ShortcutRow | null {
  const key = kCodeKeys[event.code] ?? event.key;
  const facts = { key, ctrlKey: event.ctrlKey, metaKey: event.metaKey, shiftKey: event.shiftKey, altKey: event.altKey };
  return rows.find((row) => (row.flag === null || flags[row.flag]) && row.keys.some((k) => chordMatches(parseKeys(k), facts))) ?? null;
}

// The rows are in the table (and the Shortcuts dialog) whenever the flags
// allow them; their actions run only while the page shows.
export function registerTimelineRows(): () => void {
  return kGroupOn ? registerShortcutRows(kTimelineRows) : () => undefined;
}

function registerTimelineActions(): () => void {
  if (!kGroupOn) return () => undefined;
  const stops = kActions.map(([id, run]) => registerAction(id, run));
  return () => stops.forEach((stop) => stop());
}

// A nudge key pressed again quickly on the same edge counts as held, so a
// burst of presses is one undo step, as an auto-repeat is.
export const kNudgeBurstMs = 500;
let lastPress: { action: ActionId; selection: unknown; at: number } | null = null;

function joinsLastPress(action: ActionId, event: KeyboardEvent): boolean {
  const selection = useTimelinePage.getState().selection;
  const now = event.timeStamp;
  const same = lastPress !== null && lastPress.action === action && lastPress.selection === selection && now - lastPress.at < kNudgeBurstMs;
  lastPress = { action, selection, at: now };
  return event.repeat || same;
}

// The page's own key listener, in the capture phase; Esc ends a drag (through
// `cancelDrag`) or clears the selection. The function given back stops it.
export function listenTimelineKeys(cancelDrag: () => void): () => void {
  const stopActions = registerTimelineActions();
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing) return;
    if (event.key === 'Escape') {
      if (useTimelinePage.getState().drag) cancelDrag();
      else select(null);
      return;
    }
    if (isTextField(document.activeElement)) return;
    if (event.key === 'Delete' || event.key === 'Backspace') {
      event.preventDefault();
      if (flags.VITE_VELLUMCAST_CLIP_DELETE || useTimelinePage.getState().selection?.kind !== 'clip') deleteSelection();
      return;
    }
    const row = kGroupOn ? timelineRowFor(event) : null;
    if (!row) return;
    event.preventDefault();
    const handler = kActions.find(([id]) => id === row.action)?.[1];
    handler?.({ repeat: joinsLastPress(row.action, event) } satisfies Press);
  };
  window.addEventListener('keydown', onKey, true);
  return () => {
    window.removeEventListener('keydown', onKey, true);
    stopActions();
  };
}
