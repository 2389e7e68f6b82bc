// The launcher list client: each listing gets a fresh request id, listens to
// the launcherPeek events of that id, asks `launcher_list`, and merges peeks
// as they come, before or after the listing's answer.
import { create } from 'zustand';
import { subscribe } from '../bridge/events';
import { rejectionText } from '../bridge/host';
import { launcherList } from '../bridge/shell';
import { sequence } from '../bridge/tiles';
import { isObject } from '../bridge/wire/json';
import { type LauncherEntry, type PeekOutcome, readEntry, readPeekOutcome } from './cards';

export interface LauncherListing {
  requestId: number;
  status: 'listing' | 'listed' | 'failed';
  entries: LauncherEntry[];
  peeks: ReadonlyMap<string, PeekOutcome>;
  error: string | null;
}

export const useListing = create<LauncherListing>(() => ({
  requestId: 0,
  status: 'listing',
  entries: [],
  peeks: new Map(),
  error: null,
}));

export const nextRequestId = sequence();

export const kPeekBatchMs = 100;

let stopPeeks: (() => void) | null = null;

function readEntries(reply: unknown): LauncherEntry[] | null {
  if (!isObject(reply) || !Array.isArray(reply.entries)) return null;
  const entries = reply.entries.map(readEntry);
  return entries.every((entry) => entry !== null) ? (entries as LauncherEntry[]) : null;
}

// Lists the library again; a newer listing supersedes the one before.
export async function refreshListing(): Promise<void> {
  const requestId = nextRequestId();
  stopPeeks?.();
  useListing.setState({ requestId, status: 'listing', peeks: new Map(), error: null });
  // Peeks come one event each, up to one per project: they are merged in
  // batches, so that a large library's peeks cannot hold up its grid.
  let batch = new Map<string, PeekOutcome>();
  let flushing: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    flushing = null;
    const merged = batch;
    batch = new Map();
    useListing.setState((s) => (s.requestId === requestId ? { peeks: new Map([...s.peeks, ...merged]) } : s));
  };
  const unsubscribe = subscribe((event) => {
    if (event.event !== 'launcherPeek' || event.request_id !== requestId) return;
    batch.set(event.path, readPeekOutcome(event.peek, event.failure));
    flushing ??= setTimeout(flush, kPeekBatchMs);
  });
  stopPeeks = () => {
    unsubscribe();
    if (flushing !== null) clearTimeout(flushing);
  };
  try {
    const entries = readEntries(await launcherList(requestId));
    if (useListing.getState().requestId !== requestId) return;
    if (entries) {
      // The launcher's benchmark reads the time from here to the painted grid.
      performance.mark('vc:launcher-listed');
      useListing.setState({ status: 'listed', entries });
    }
    else useListing.setState({ status: 'failed', error: 'launcher_list: the reply has no entries' });
  } catch (error) {
    if (useListing.getState().requestId !== requestId) return;
    useListing.setState({ status: 'failed', error: rejectionText(error) });
  }
}

// The page leaves the launcher: its peeks are no longer wanted.
export function stopListing(): void {
  stopPeeks?.();
  stopPeeks = null;
}
