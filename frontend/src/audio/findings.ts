// The analysis in plain words: four findings, each a summary, its figure and
// whether it calls for a fix. The wording and the thresholds are ours; the
// readings are the engine's.
import { i18n } from '../i18n';
import { formatNumber } from '../i18n/format';
import type { FixId } from './fixes';
import type { AudioAnalysis } from './records';

export type FindingId = 'loudness' | 'noise' | 'roomEcho' | 'levels';

export interface Finding {
  id: FindingId;
  summary: string;
  figure: string | null;
  fix: FixId | null; // the fix this finding's kind has, if any
  callsForFix: boolean;
}

// Podcasts aim for -16 LUFS; within this many LU either side is typical.
export const kTypicalLufs = -16;
export const kTypicalBandLu = 2;
// A true peak this close to full scale may clip on playback.
export const kClipDbtp = -0.1;

// A level as the page writes it: "−23 LUFS", with a true minus sign.
export function formatLevel(value: number, unit: string, digits = 0): string {
  const text = formatNumber(Math.abs(value), { maximumFractionDigits: digits, minimumFractionDigits: digits });
  const rounded = Number(value.toFixed(digits));
  return `${rounded < 0 ? '\u2212' : ''}${text} ${unit}`;
}

const t = (key: string, options?: Record<string, unknown>) => i18n.t(`audio.${key}`, options);

const unmeasured = (id: FindingId, fix: FixId | null): Finding => ({ id, summary: t('notMeasured'), figure: null, fix, callsForFix: false });

function loudness(a: AudioAnalysis): Finding {
  const lufs = a.loudness?.integrated_lufs ?? null;
  if (lufs === null) return unmeasured('loudness', 'loudness');
  const band = lufs < kTypicalLufs - kTypicalBandLu ? 'quieter' : lufs > kTypicalLufs + kTypicalBandLu ? 'louder' : 'typical';
  return { id: 'loudness', summary: t(`loudness.${band}`), figure: formatLevel(lufs, 'LUFS'), fix: 'loudness', callsForFix: band !== 'typical' };
}

function noise(a: AudioAnalysis): Finding {
  const n = a.noise;
  if (!n || n.floor_dbfs === null) return unmeasured('noise', 'noise');
  return {
    id: 'noise', summary: t(n.audible ? 'noise.audible' : 'noise.quiet'),
    figure: t('noise.figure', { floor: formatLevel(n.floor_dbfs, 'dBFS') }), fix: 'noise', callsForFix: n.audible,
  };
}

function roomEcho(a: AudioAnalysis): Finding {
  const r = a.room_echo;
  if (!r || r.rt60_s === null) return unmeasured('roomEcho', 'roomEcho');
  return {
    id: 'roomEcho', summary: t(r.audible ? 'roomEcho.audible' : 'roomEcho.dry'),
    figure: t('roomEcho.figure', { seconds: formatNumber(r.rt60_s, { maximumFractionDigits: 2, minimumFractionDigits: 2 }) }),
    fix: 'roomEcho', callsForFix: r.audible,
  };
}

function levels(a: AudioAnalysis): Finding {
  const peak = a.loudness?.true_peak_dbtp ?? null;
  if (peak === null) return unmeasured('levels', null);
  const summary = peak >= kClipDbtp ? 'levels.clipping' : a.dynamics?.flattened ? 'levels.flattened' : 'levels.headroom';
  return { id: 'levels', summary: t(summary), figure: t('levels.figure', { peak: formatLevel(peak, 'dBTP', 1) }), fix: null, callsForFix: false };
}

export const kFindings: readonly ((a: AudioAnalysis) => Finding)[] = [loudness, noise, roomEcho, levels];

export function findingsOf(analysis: AudioAnalysis): Finding[] {
  return kFindings.map((finding) => finding(analysis));
}
