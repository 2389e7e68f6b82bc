// Moments one screen announces for others to act on, so that neither needs to
// know the other: a finished import (the deliverable chooser, the automatic
// transcription).
import type { ImportedReply } from '../bridge/wire/replies';

export interface AppEvents {
  imported: ImportedReply;
}
export type AppEventName = keyof AppEvents;

type Listener<N extends AppEventName> = (payload: AppEvents[N]) => void;

const listeners: { [N in AppEventName]: Set<Listener<N>> } = { imported: new Set() };

// Listens; the function given back stops it.
export function onAppEvent<N extends AppEventName>(name: N, listener: Listener<N>): () => void {
  const set = listeners[name] as Set<Listener<N>>;
  set.add(listener);
  return () => set.delete(listener);
}

// Every listener hears it; one that throws is logged and the rest still do.
export function emitAppEvent<N extends AppEventName>(name: N, payload: AppEvents[N]): void {
  for (const listener of [...(listeners[name] as Set<Listener<N>>)]) {
    try {
      listener(payload);
    } catch (error) {
      console.error(`[appEvents] a listener of ${name} threw`, error);
    }
  }
}
