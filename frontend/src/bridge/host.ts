// The page's one door to the native side: the host's shim `window.__vc`.
// Outside the host (a plain browser, a unit test without the double) every
// command rejects, so a caller handles it like any other failure.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface HostShim {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<() => void>;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __vc?: HostShim;
  }
}

export class HostCommandError extends Error {
  constructor(
    readonly command: string,
    readonly reason: unknown,
  ) {
    super(`${command}: ${typeof reason === 'string' ? reason : JSON.stringify(reason)}`);
    this.name = 'HostCommandError';
  }
}

export function inHost(): boolean {
  return window.__vc !== undefined;
}

export async function invokeHost<T>(cmd: string, args?: unknown): Promise<T> {
  const shim = window.__vc;
  if (!shim) throw new HostCommandError(cmd, 'not running inside Vellumcast');
  try {
    return (await shim.invoke(cmd, args)) as T;
  } catch (reason) {
    throw new HostCommandError(cmd, reason);
  }
}
