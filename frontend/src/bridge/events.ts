// The engine event bus: one "core://event" listener shared by every
// subscriber, there only while someone listens. Each event goes to every
// subscriber; one that throws is logged and the rest still get it.
import { listenHost } from './host';
import { logDroppedOnce } from './log';
import { type EngineEvent, isUnreadEvent, readEvent } from './wire/events';

export const kCoreEvent = 'core://event';

export type Subscriber = (event: EngineEvent) => void;

const subscribers = new Set<Subscriber>();
// The listener's stop function once the host has given it; a pending listen
// is stopped as soon as it settles if the last subscriber left meanwhile.
let listening: Promise<() => void> | null = null;

function deliver(payload: unknown): void {
  const event = readEvent(payload);
  if (!event) {
    // An event of a kind the page leaves alone is no fault.
    if (!isUnreadEvent(payload)) logDroppedOnce('core event', JSON.stringify(payload));
    return;
  }
  for (const subscriber of [...subscribers]) {
    try {
      subscriber(event);
    } catch (error) {
      console.error('[coreEventBus] subscriber threw', error);
    }
  }
}

// Subscribes; the function given back unsubscribes.
export function subscribe(subscriber: Subscriber): () => void {
  subscribers.add(subscriber);
  if (!listening) {
    const pending = listenHost(kCoreEvent, deliver);
    listening = pending;
    pending.catch((error: unknown) => {
      console.warn(`[coreEventBus] cannot listen: ${String(error)}`);
      if (listening === pending) listening = null;
    });
  }
  return () => {
    if (!subscribers.delete(subscriber) || subscribers.size > 0 || !listening) return;
    const stopping = listening;
    listening = null;
    void stopping.then((stop) => stop(), () => undefined);
  };
}
