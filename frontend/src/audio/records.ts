// The engine's audio records the Audio page reads, checked as they arrive:
// the analysis of the programme, the source's audio streams and the loudness
// report. A reading the engine could not make (or wrote as null) stays null.
import { type JsonValue, isObject } from '../bridge/wire/json';

export interface LoudnessReading {
  integrated_lufs: number | null;
  true_peak_dbtp: number | null;
  loudness_range_lu: number | null;
}
export interface NoiseReading {
  floor_dbfs: number | null;
  below_speech_db: number | null;
  audible: boolean;
}
export interface RoomEchoReading {
  rt60_s: number | null;
  decays: number;
  audible: boolean;
}
export interface DynamicsReading {
  syllabic_spread_db: number | null;
  flattened: boolean;
}

export interface AudioAnalysis {
  programme_ms: number;
  basis: string;
  loudness: LoudnessReading | null;
  declined: string | null;
  noise: NoiseReading | null;
  room_echo: RoomEchoReading | null;
  dynamics: DynamicsReading | null;
}

export interface AudioStream {
  stream_index: number;
  codec: string;
  channels: number;
  sample_rate: number;
  language: string | null;
  title: string | null;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);

function record<T>(value: unknown, read: (o: Record<string, unknown>) => T): T | null {
  return isObject(value) ? read(value) : null;
}

export function readAnalysis(value: unknown): AudioAnalysis | null {
  return record(value, (o) => ({
    programme_ms: num(o.programme_ms) ?? 0,
    basis: text(o.basis) ?? 'edit',
    loudness: record(o.loudness, (l) => ({
      integrated_lufs: num(l.integrated_lufs),
      true_peak_dbtp: num(l.true_peak_dbtp),
      loudness_range_lu: num(l.loudness_range_lu),
    })),
    declined: text(o.declined),
    noise: record(o.noise, (n) => ({
      floor_dbfs: num(n.floor_dbfs), below_speech_db: num(n.below_speech_db), audible: n.audible === true,
    })),
    room_echo: record(o.room_echo, (r) => ({
      rt60_s: num(r.rt60_s), decays: num(r.decays) ?? 0, audible: r.audible === true,
    })),
    dynamics: record(o.dynamics, (d) => ({
      syllabic_spread_db: num(d.syllabic_spread_db), flattened: d.flattened === true,
    })),
  }));
}

export function readStreams(list: readonly JsonValue[]): AudioStream[] {
  return list.flatMap((value) => {
    if (!isObject(value) || typeof value.stream_index !== 'number') return [];
    return [{
      stream_index: value.stream_index,
      codec: text(value.codec) ?? '',
      channels: num(value.channels) ?? 0,
      sample_rate: num(value.sample_rate) ?? 0,
      language: text(value.language),
      title: text(value.title),
    }];
  });
}

// The measured input loudness of a loudnessMeasured report.
export function inputLoudness(report: unknown): number | null {
  return isObject(report) ? num(report.measured_input_lufs) : null;
}

// Peaks as numbers, whatever the engine could not write left at 0.
export function readPeaks(list: readonly JsonValue[]): number[] {
  return list.map((v) => num(v) ?? 0);
}
