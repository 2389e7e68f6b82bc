// A double of the host's shim `window.__vc` for unit tests: scripted answers
// by command, the invokes in the order they came, and events on demand.
import type { HostChannel, HostEvent, HostShim } from '../bridge/host';

export interface Invoke {
  cmd: string;
  args: unknown;
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

type Handler = (args: unknown) => unknown;

// A binary channel as the page makes one; a test sends it messages.
export class FakeChannel implements HostChannel {
  onmessage: ((message: ArrayBuffer) => void) | null = null;

  send(message: ArrayBuffer): void {
    this.onmessage?.(message);
  }
}

export class FakeHost {
  readonly invokes: Invoke[] = [];
  // Every channel the page made, oldest first.
  readonly channels: FakeChannel[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly deferred = new Map<string, Deferred[]>();
  private readonly listeners = new Map<string, Map<number, (event: HostEvent) => void>>();
  private nextListener = 1;

  // Every later call of cmd answers value.
  answer(cmd: string, value: unknown): this {
    return this.handle(cmd, () => value);
  }

  // Every later call of cmd rejects with reason, as the host rejects with its text.
  reject(cmd: string, reason: unknown): this {
    return this.handle(cmd, () => Promise.reject(reason));
  }

  // Every later call of cmd answers what handler gives for its arguments.
  handle(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  // The next call of cmd waits until the test settles the promise given back;
  // these come before any other answer, in the order they were asked for.
  defer<T = unknown>(cmd: string): Deferred<T> {
    let resolve!: (value: T) => void;
    let reject!: (reason: unknown) => void;
    const promise = new Promise<T>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const entry: Deferred<T> = { promise, resolve, reject };
    const queue = this.deferred.get(cmd) ?? [];
    queue.push(entry as Deferred);
    this.deferred.set(cmd, queue);
    return entry;
  }

  invokesOf(cmd: string): unknown[] {
    return this.invokes.filter((i) => i.cmd === cmd).map((i) => i.args);
  }

  // Delivers an event to the page's listeners as the host does.
  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event)?.values() ?? [])]) {
      handler({ event, payload });
    }
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  readonly shim: HostShim = {
    invoke: async (cmd, args) => {
      this.invokes.push({ cmd, args });
      const queued = this.deferred.get(cmd)?.shift();
      if (queued) return queued.promise;
      const handler = this.handlers.get(cmd);
      if (!handler) throw `command ${cmd} not found`;
      return handler(args);
    },
    listen: (event, handler) => {
      const id = this.nextListener++;
      const forEvent = this.listeners.get(event) ?? new Map();
      forEvent.set(id, handler);
      this.listeners.set(event, forEvent);
      return Promise.resolve(() => this.shim.unlisten(event, id));
    },
    unlisten: (event, id) => {
      this.listeners.get(event)?.delete(id);
    },
    Channel: this.channelClass(),
  };

  private channelClass(): new () => HostChannel {
    const channels = this.channels;
    return class extends FakeChannel {
      constructor() {
        super();
        channels.push(this);
      }
    };
  }
}

// A fresh double as window.__vc, removed again after each test.
export function installFakeHost(): FakeHost {
  const host = new FakeHost();
  Object.defineProperty(window, '__vc', { value: host.shim, configurable: true, writable: true });
  return host;
}

export function removeFakeHost(): void {
  delete window.__vc;
}
