// The engine's records the editor reads: clips of the timeline, word views,
// word timings and speakers, checked field by field as they arrive. A record
// that does not read is left out and logged once.
import { logDroppedOnce } from '../bridge/log';
import { type JsonValue, isObject } from '../bridge/wire/json';

export interface WireRational {
  num: number;
  den: number;
}

export interface WireRange {
  start: WireRational;
  end: WireRational;
}

export type WordStatus = 'kept' | 'partiallyCut' | 'cut';
export type CutKind = 'struck' | 'removed' | 'mixed';

export interface ClipView {
  id: number;
  sourceIn: WireRational;
  sourceOut: WireRational;
  sourceInTicks: number;
  sourceOutTicks: number;
  struck: boolean;
  throughEdit: boolean;
  tailTransition: JsonValue;
  zoom: JsonValue;
}

export interface WordView {
  id: number;
  seq: number;
  text: string;
  status: WordStatus;
  speakerId: number | null;
  filler: boolean;
  cutKind?: CutKind;
}

export interface WordTiming {
  id: number;
  seq: number;
  status: WordStatus;
  source: WireRange;
  output: WireRange;
}

export interface Speaker {
  id: number;
  label: string;
}

const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);

export function readRational(value: unknown): WireRational | null {
  if (!isObject(value) || !isInt(value.num) || !isInt(value.den) || value.den <= 0) return null;
  return { num: value.num, den: value.den };
}

export function readRange(value: unknown): WireRange | null {
  if (!isObject(value)) return null;
  const start = readRational(value.start);
  const end = readRational(value.end);
  return start && end ? { start, end } : null;
}

const kStatuses: readonly string[] = ['kept', 'partiallyCut', 'cut'];
const kCutKinds: readonly string[] = ['struck', 'removed', 'mixed'];

function isStatus(v: unknown): v is WordStatus {
  return typeof v === 'string' && kStatuses.includes(v);
}

export function readClip(value: unknown): ClipView | null {
  if (!isObject(value) || !isInt(value.id)) return null;
  const sourceIn = readRational(value.sourceIn);
  const sourceOut = readRational(value.sourceOut);
  if (!sourceIn || !sourceOut || typeof value.struck !== 'boolean') return null;
  return {
    id: value.id,
    sourceIn,
    sourceOut,
    sourceInTicks: isInt(value.sourceInTicks) ? value.sourceInTicks : 0,
    sourceOutTicks: isInt(value.sourceOutTicks) ? value.sourceOutTicks : 0,
    struck: value.struck,
    throughEdit: value.throughEdit === true,
    tailTransition: (value.tailTransition ?? null) as JsonValue,
    zoom: (value.zoom ?? null) as JsonValue,
  };
}

export function readWordView(value: unknown): WordView | null {
  if (!isObject(value) || !isInt(value.id) || !isInt(value.seq) || typeof value.text !== 'string') return null;
  if (!isStatus(value.status)) return null;
  const speakerId = isInt(value.speakerId) ? value.speakerId : null;
  const view: WordView = {
    id: value.id,
    seq: value.seq,
    text: value.text,
    status: value.status,
    speakerId,
    filler: value.filler === true,
  };
  if (typeof value.cutKind === 'string' && kCutKinds.includes(value.cutKind)) view.cutKind = value.cutKind as CutKind;
  return view;
}

export function readWordTiming(value: unknown): WordTiming | null {
  if (!isObject(value) || !isInt(value.id) || !isInt(value.seq) || !isStatus(value.status)) return null;
  const source = readRange(value.source);
  const output = readRange(value.output);
  if (!source || !output) return null;
  return { id: value.id, seq: value.seq, status: value.status, source, output };
}

export function readSpeaker(value: unknown): Speaker | null {
  if (!isObject(value) || !isInt(value.id) || typeof value.label !== 'string') return null;
  return { id: value.id, label: value.label };
}

// Every record that reads, in order; the first one that does not is logged.
export function readList<T>(what: string, values: readonly unknown[], read: (v: unknown) => T | null): T[] {
  const out: T[] = [];
  for (const value of values) {
    const record = read(value);
    if (record) out.push(record);
    else logDroppedOnce(what, JSON.stringify(value));
  }
  return out;
}

// Seconds as a float, for display and the playhead only.
export function seconds(r: WireRational): number {
  return r.num / r.den;
}
