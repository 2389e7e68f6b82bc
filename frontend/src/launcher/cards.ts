// The launcher's cards: the listing's entries merged with their peeks, in
// the order the user sees them, and the state each card is drawn in.
import { isObject } from '../bridge/wire/json';

// One project as `launcher_list` lists it.
export interface LauncherEntry {
  path: string;
  name: string;
  in_library: boolean;
  available: boolean;
  modified_ms: number | null;
}

export interface LauncherFrameRef {
  content_hash: string;
  source_path: string;
  start_micros: number;
}

// What the peek read of a closed project; what it could not read is null.
export interface ProjectPeek {
  name: string | null;
  modified_ms: number | null;
  opening_words: string | null;
  output_duration_micros: number | null;
  frame: LauncherFrameRef | null;
  degraded: string | null;
}

// A peek that arrived: the record, or why the project could not be read.
export type PeekOutcome = { peek: ProjectPeek } | { failure: string };

export interface Card {
  entry: LauncherEntry;
  peek: PeekOutcome | undefined; // undefined while on the way
}

// Where a card's preview stands: drawn, missing (no frame, an empty tile or a
// refused buffer), or still to come.
export type FrameState = 'drawn' | 'missing' | 'loading';

export type CardState = 'unavailable' | 'degraded' | 'pending' | 'empty' | 'ready';

export function cardState(available: boolean, peek: PeekOutcome | undefined, frame: FrameState): CardState {
  if (!available) return 'unavailable';
  if (peek === undefined) return 'pending';
  if ('failure' in peek || peek.peek.degraded !== null) return 'degraded';
  if (peek.peek.frame === null || frame === 'missing') return 'empty';
  return 'ready';
}

export function frameKey(frame: LauncherFrameRef): string {
  return `${frame.content_hash}-${frame.start_micros}`;
}

// ---- Reading what the shell sends ------------------------------------------

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const integer = (value: unknown): number | null => (Number.isSafeInteger(value) ? (value as number) : null);

export function readEntry(value: unknown): LauncherEntry | null {
  if (!isObject(value) || typeof value.path !== 'string' || typeof value.name !== 'string') return null;
  return {
    path: value.path,
    name: value.name,
    in_library: value.in_library === true,
    available: value.available === true,
    modified_ms: integer(value.modified_ms),
  };
}

function readFrame(value: unknown): LauncherFrameRef | null {
  if (!isObject(value)) return null;
  const hash = text(value.content_hash);
  const source = text(value.source_path);
  const start = integer(value.start_micros);
  return hash !== null && source !== null && start !== null
    ? { content_hash: hash, source_path: source, start_micros: start }
    : null;
}

// The peek or the failure of a launcherPeek event.
export function readPeekOutcome(peek: unknown, failure: unknown): PeekOutcome {
  if (!isObject(peek)) return { failure: text(failure) ?? 'io' };
  return {
    peek: {
      name: text(peek.name),
      modified_ms: integer(peek.modified_ms),
      opening_words: text(peek.opening_words),
      output_duration_micros: integer(peek.output_duration_micros),
      frame: readFrame(peek.frame),
      degraded: text(peek.degraded),
    },
  };
}

// ---- Order -----------------------------------------------------------------

export function cardTime(card: Card): number | null {
  const peeked = card.peek && 'peek' in card.peek ? card.peek.peek.modified_ms : null;
  return peeked ?? card.entry.modified_ms;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Newest first, cards without a time last; then the name without regard to
// case, then the path.
export function compareCards(a: Card, b: Card): number {
  const ta = cardTime(a);
  const tb = cardTime(b);
  if (ta !== tb) {
    if (ta === null) return 1;
    if (tb === null) return -1;
    return tb - ta;
  }
  return (
    compareText(a.entry.name.toLowerCase(), b.entry.name.toLowerCase()) || compareText(a.entry.path, b.entry.path)
  );
}

export function orderCards(entries: LauncherEntry[], peeks: ReadonlyMap<string, PeekOutcome>): Card[] {
  return entries.map((entry) => ({ entry, peek: peeks.get(entry.path) })).sort(compareCards);
}
