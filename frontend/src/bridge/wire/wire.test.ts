// The engine's own wire forms, one line per case, read by the page's readers.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { eventFields, readEvent, unreadEvents } from './events';
import { readReply } from './envelope';
import { operations } from './ops';
import { replyFields, unreadReplyKinds } from './replies';

function goldenLines(name: string): Record<string, unknown>[] {
  // Tests run from the front-end's folder.
  const path = resolve(process.cwd(), '../core/ipc/golden', name);
  return readFileSync(path, 'utf8')
    .split('\n')
    .filter((line) => line.startsWith('{'))
    .map((line) => JSON.parse(line) as Record<string, unknown>);
}

describe('the engine replies', () => {
  const replies = goldenLines('replies.golden');
  const unread: readonly string[] = unreadReplyKinds;

  it('reads every kind the page reads and lists the rest', () => {
    for (const reply of replies) {
      if (unread.includes(String(reply.kind))) continue;
      expect(readReply(reply), JSON.stringify(reply)).toBe(reply);
    }
    const kinds = replies.map((reply) => String(reply.kind));
    expect([...kinds].sort()).toEqual([...Object.keys(replyFields), ...unread].sort());
  });

  it('refuses a reply without one of its fields', () => {
    expect(readReply({ kind: 'savedAs' })).toBe('savedAs reply without path');
    expect(readReply({ kind: 'undoStatus', undo: {} })).toBe('unknown reply kind "undoStatus"');
  });

  it('expects of each operation only kinds the engine writes', () => {
    const kinds = new Set(replies.map((reply) => reply.kind));
    for (const [op, row] of Object.entries(operations)) {
      for (const kind of row.replies) expect(kinds.has(kind), `${op} ${kind}`).toBe(true);
    }
    expect(Object.keys(operations)).toHaveLength(101);
  });
});

describe('the engine events', () => {
  it('reads every event the page handles and lists the rest', () => {
    const events = goldenLines('events.golden');
    const unread: readonly string[] = unreadEvents;
    for (const event of events) {
      expect(readEvent(event), JSON.stringify(event)).toBe(unread.includes(String(event.event)) ? null : event);
    }
    expect(events.map((event) => String(event.event)).sort()).toEqual([...Object.keys(eventFields), ...unread].sort());
  });
});
