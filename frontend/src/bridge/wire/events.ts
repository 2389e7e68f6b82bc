// The engine events the page handles, as "core://event" carries them.
import type { JsonValue } from './json';
import { isObject } from './json';
import type { UndoState } from './replies';

export interface StateChangedEvent {
  event: 'stateChanged';
  origin: string;
  undo: UndoState;
}
interface Fraction {
  fraction: number;
}
export interface TranscriptionProgressEvent extends Fraction {
  event: 'transcriptionProgress';
}
export interface DownloadProgressEvent extends Fraction {
  event: 'downloadProgress';
  model_id: string;
  indeterminate: boolean;
}
export interface ImportProgressEvent extends Fraction {
  event: 'importProgress';
}
export interface AssetProgressEvent extends Fraction {
  event: 'assetProgress';
}
export interface ScanProgressEvent extends Fraction {
  event: 'scanProgress';
  scan: string;
  // The waveform scan's peaks so far.
  peaks?: (number | null)[];
}
export interface ExportProgressEvent extends Fraction {
  event: 'exportProgress';
  stage?: string | null; // "audioPrerender", "encoding", "finalizing" or null
}
export interface PlaybackProgressEvent {
  event: 'playbackProgress';
  position_num: number;
  position_den: number;
}
export type ProbeOperation = 'decode' | 'encode';
export interface HwAccelProbeStepEvent {
  event: 'hwAccelProbeStep';
  api: string;
  operation: ProbeOperation;
  status: string;
}
export interface HwAccelSelectedEvent {
  event: 'hwAccelSelected';
  decode: string | null;
  encode: string | null;
  transfer_mode: string | null;
  software_fallback: boolean;
}
export interface LauncherPeekEvent {
  event: 'launcherPeek';
  request_id: number;
  path: string;
  peek: JsonValue;
  failure: JsonValue;
}

export interface EventMap {
  stateChanged: StateChangedEvent;
  transcriptionProgress: TranscriptionProgressEvent;
  downloadProgress: DownloadProgressEvent;
  importProgress: ImportProgressEvent;
  assetProgress: AssetProgressEvent;
  scanProgress: ScanProgressEvent;
  exportProgress: ExportProgressEvent;
  playbackProgress: PlaybackProgressEvent;
  hwAccelProbeStep: HwAccelProbeStepEvent;
  hwAccelSelected: HwAccelSelectedEvent;
  launcherPeek: LauncherPeekEvent;
}
export type EventName = keyof EventMap;
export type EngineEvent = EventMap[EventName];

// The fields each handled event carries.
export const eventFields: { readonly [E in EventName]: readonly Exclude<keyof EventMap[E], 'event'>[] } = {
  stateChanged: ['origin', 'undo'],
  transcriptionProgress: ['fraction'],
  downloadProgress: ['model_id', 'fraction', 'indeterminate'],
  importProgress: ['fraction'],
  assetProgress: ['fraction'],
  scanProgress: ['scan', 'fraction'],
  exportProgress: ['fraction'],
  playbackProgress: ['position_num', 'position_den'],
  hwAccelProbeStep: ['api', 'operation', 'status'],
  hwAccelSelected: ['decode', 'encode', 'transfer_mode', 'software_fallback'],
  launcherPeek: ['request_id', 'path', 'peek', 'failure'],
};

// Events the engine sends that the page leaves alone.
export const unreadEvents = ['exportTimelineProgress', 'frameReady', 'transcriptionBackendSelected'] as const;

// An event with a name the page does not handle.
export function isUnreadEvent(payload: unknown): boolean {
  return isObject(payload) && typeof payload.event === 'string' && !isEventName(payload.event);
}

function isEventName(name: unknown): name is EventName {
  return typeof name === 'string' && Object.hasOwn(eventFields, name);
}

// The payload as a handled event, or null: an event the page does not handle,
// or one that lacks its fields.
export function readEvent(payload: unknown): EngineEvent | null {
  if (!isObject(payload) || !isEventName(payload.event)) return null;
  const fields: readonly string[] = eventFields[payload.event];
  if (!fields.every((field) => Object.hasOwn(payload, field))) return null;
  return payload as unknown as EngineEvent;
}
