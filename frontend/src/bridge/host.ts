// The page's one door to the native side: the host's shim `window.__vc`.
// Outside the host (a plain browser, a unit test without the double) every
// command rejects, so a caller handles it like any other failure.
import { isObject } from './wire/json';

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

// A binary channel: the host sends it messages, each one ArrayBuffer.
export interface HostChannel {
  onmessage: ((message: ArrayBuffer) => void) | null;
}

export interface HostShim {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<() => void>;
  unlisten(event: string, id: number): void;
  Channel?: new () => HostChannel;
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

// Why a host command failed, as the user may read it: the shell rejects with
// a plain text or with an IpcError object.
export function rejectionText(error: unknown): string {
  const reason = error instanceof HostCommandError ? error.reason : error;
  if (isObject(reason) && typeof reason.message === 'string') return reason.message;
  return typeof reason === 'string' ? reason : String(reason);
}

export function inHost(): boolean {
  return window.__vc !== undefined;
}

function shim(cmd: string): HostShim {
  const found = window.__vc;
  if (!found) throw new HostCommandError(cmd, 'not running inside Vellumcast');
  return found;
}

export async function invokeHost<T>(cmd: string, args?: unknown): Promise<T> {
  const host = shim(cmd);
  try {
    return (await host.invoke(cmd, args)) as T;
  } catch (reason) {
    throw new HostCommandError(cmd, reason);
  }
}

// Listens to a host event; the promise gives the function that stops it.
export async function listenHost<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return shim(`listen ${event}`).listen(event, (delivered) => handler(delivered.payload as T));
}

export function openChannel(): HostChannel {
  const Channel = shim('Channel').Channel;
  if (!Channel) throw new HostCommandError('Channel', 'the host has no binary channels');
  return new Channel();
}

// ---- The host's plug-ins --------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface DialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}
export interface OpenDialogOptions extends DialogOptions {
  directory?: boolean;
  multiple?: boolean;
}

// The chosen path, the chosen paths when several may be chosen, or null when
// the dialog was cancelled.
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invokeHost('dialog.open', options);
}

export function saveDialog(options: DialogOptions = {}): Promise<string | null> {
  return invokeHost('dialog.save', options);
}

export function appName(): Promise<string> {
  return invokeHost('app.name');
}

export function appVersion(): Promise<string> {
  return invokeHost('app.version');
}

// The rarely used plug-ins load as chunks of their own, on first use.
export async function restartApp(): Promise<void> {
  return (await import('./plugins/process')).restart();
}

export async function openUrl(url: string): Promise<void> {
  return (await import('./plugins/opener')).openUrl(url);
}

export async function writeClipboardText(text: string): Promise<void> {
  return (await import('./plugins/clipboard')).writeText(text);
}

export async function appDataDir(): Promise<string> {
  return (await import('./plugins/path')).appDataDir();
}

export async function updater(): Promise<typeof import('./plugins/updater')> {
  return import('./plugins/updater');
}
