import { describe, expect, it } from 'vitest';
import { type FrameState, type LauncherEntry, type PeekOutcome, type ProjectPeek, cardState, orderCards } from './cards';

const entry = (path: string, modified_ms: number | null, available = true): LauncherEntry => ({
  path,
  name: path.slice(path.lastIndexOf('/') + 1).replace(/\.vellumcast$/, ''),
  in_library: true,
  available,
  modified_ms,
});

const peek = (changes: Partial<ProjectPeek> = {}): PeekOutcome => ({
  peek: {
    name: null,
    modified_ms: null,
    opening_words: null,
    output_duration_micros: null,
    frame: { content_hash: 'ab', source_path: '/m.mp4', start_micros: 0 },
    degraded: null,
    ...changes,
  },
});

describe('card order', () => {
  it.each<[string, LauncherEntry[], [string, PeekOutcome][], string[]]>([
    ['newest first', [entry('/l/a', 1), entry('/l/b', 3), entry('/l/c', 2)], [], ['/l/b', '/l/c', '/l/a']],
    ['the peek time over the entry time', [entry('/l/a', 5), entry('/l/b', 3)], [['/l/b', peek({ modified_ms: 9 })]], ['/l/b', '/l/a']],
    ['a peek without a time keeps the entry time', [entry('/l/a', 5), entry('/l/b', 3)], [['/l/a', peek()]], ['/l/a', '/l/b']],
    ['timeless last', [entry('/l/a', null), entry('/l/b', 1)], [], ['/l/b', '/l/a']],
    ['a failed peek keeps the entry time', [entry('/l/a', 1), entry('/l/b', 2)], [['/l/a', { failure: 'io' }]], ['/l/b', '/l/a']],
    ['then the name without case', [entry('/l/b', 1), entry('/l/A', 1), entry('/l/c', null), entry('/l/B2', null)], [], ['/l/A', '/l/b', '/l/B2', '/l/c']],
    ['then the path', [entry('/z/Talk', 1), entry('/a/talk', 1)], [], ['/a/talk', '/z/Talk']],
  ])('%s', (_, entries, peeks, order) => {
    expect(orderCards(entries, new Map(peeks)).map((card) => card.entry.path)).toEqual(order);
  });
});

describe('card state', () => {
  it.each<[boolean, PeekOutcome | undefined, FrameState, string]>([
    [false, undefined, 'loading', 'unavailable'],
    [false, { failure: 'notFound' }, 'missing', 'unavailable'],
    [true, undefined, 'loading', 'pending'],
    [true, { failure: 'io' }, 'loading', 'degraded'],
    [true, peek({ degraded: 'busy' }), 'drawn', 'degraded'],
    [true, peek({ frame: null }), 'loading', 'empty'],
    [true, peek(), 'missing', 'empty'],
    [true, peek(), 'loading', 'ready'],
    [true, peek(), 'drawn', 'ready'],
  ])('available %s, peek %j, frame %s: %s', (available, outcome, frame, state) => {
    expect(cardState(available, outcome, frame)).toBe(state);
  });
});
