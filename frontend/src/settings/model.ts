// The open project's settings as the page holds them, read from the engine's
// projectSettings reply (and the term list from getHotwords), and the rules
// that other screens derive from them.
import type { ProjectSettingsReply } from '../bridge/wire/replies';
import type { DeliverableMode, FramePreset, LoudnessTarget } from '../bridge/wire/requests';
import type { JsonValue } from '../bridge/wire/json';
import { isObject } from '../bridge/wire/json';

export type LoudnessSetting =
  | { mode: 'off' }
  | { mode: 'auto' }
  | { mode: 'custom'; lufs: number; ceiling_dbtp: number };

export interface ProjectLanguage {
  code: string;
  origin: 'detected' | 'explicit';
}

// The caption style's five members, as the engine writes them.
export type CaptionMember = 'preset' | 'size' | 'case' | 'boxFill' | 'highlight';
export type CaptionStyle = Record<CaptionMember, string>;

export interface FrameSetting {
  frame: FramePreset | null;
  position: number;
}

export interface Settings {
  crossfadeMillis: number;
  loudness: LoudnessSetting;
  burnIn: boolean;
  cleanup: boolean;
  roomEcho: boolean;
  fpsClamp: boolean;
  audioConformance: boolean;
  projectLanguage: ProjectLanguage | null;
  targetMs: number | null;
  captionStyle: CaptionStyle;
  frame: FrameSetting;
  deliverableMode: DeliverableMode | null;
  viewOverrides: string | null;
  hotwords: string[];
  // Read only here: the chooser's flag and the dismissed loudness advisory.
  modeProposalSeen: boolean;
  loudnessAdvisoryDismissedLufs: number | null;
}

export const kDefaultCaptionStyle: CaptionStyle = {
  preset: 'classic', size: 'm', case: 'asSpoken', boxFill: 'black', highlight: 'yellow',
};

// The frame-rate band exports are conformed into, in frames per second.
export const kFpsBand = { min: 23, max: 60 } as const;
// The Short-form target runtime: 3:00.
export const kShortFormTargetMs = 180_000;
export const kCentredPosition = 0.5;

export const kDeliverableModes: readonly DeliverableMode[] = ['shortform', 'longform', 'podcast'];
export const kFramePresets: readonly FramePreset[] = ['vertical916', 'square11'];

function onOff(value: JsonValue | undefined, absent: boolean): boolean {
  if (!isObject(value)) return absent;
  return value.mode === 'on';
}

function readLoudness(value: JsonValue): LoudnessSetting {
  if (!isObject(value)) return { mode: 'off' };
  if (value.mode === 'auto') return { mode: 'auto' };
  if (value.mode === 'custom' && typeof value.lufs === 'number' && typeof value.ceiling_dbtp === 'number') {
    return { mode: 'custom', lufs: value.lufs, ceiling_dbtp: value.ceiling_dbtp };
  }
  return { mode: 'off' };
}

function readCaptionStyle(value: JsonValue): CaptionStyle {
  if (!isObject(value)) return { ...kDefaultCaptionStyle };
  const member = (key: CaptionMember) => (typeof value[key] === 'string' ? (value[key] as string) : kDefaultCaptionStyle[key]);
  return {
    preset: member('preset'), size: member('size'), case: member('case'),
    boxFill: member('boxFill'), highlight: member('highlight'),
  };
}

function readLanguage(value: JsonValue | undefined): ProjectLanguage | null {
  if (!isObject(value) || typeof value.code !== 'string') return null;
  return { code: value.code, origin: value.origin === 'detected' ? 'detected' : 'explicit' };
}

const isMode = (v: unknown): v is DeliverableMode => (kDeliverableModes as readonly unknown[]).includes(v);
const isPreset = (v: unknown): v is FramePreset => (kFramePresets as readonly unknown[]).includes(v);

// A project without a stored conformance choice conforms its frame rate, as
// the export does without one.
export function settingsFromReply(reply: ProjectSettingsReply, hotwords: string[]): Settings {
  const r = reply as unknown as Record<string, JsonValue>;
  return {
    crossfadeMillis: reply.crossfade_millis,
    loudness: readLoudness(reply.loudness),
    burnIn: onOff(r.burn_in, false),
    cleanup: onOff(r.cleanup, false),
    roomEcho: onOff(r.room_echo, false),
    fpsClamp: onOff(r.fps_clamp, true),
    audioConformance: onOff(r.audio_conformance, false),
    projectLanguage: readLanguage(r.project_language),
    targetMs: reply.target_ms,
    captionStyle: readCaptionStyle(reply.caption_style),
    frame: {
      frame: isPreset(reply.frame) ? reply.frame : null,
      position: reply.frame_position ?? kCentredPosition,
    },
    deliverableMode: isMode(reply.deliverable_mode) ? reply.deliverable_mode : null,
    viewOverrides: reply.view_overrides,
    hotwords,
    modeProposalSeen: reply.mode_proposal_seen,
    loudnessAdvisoryDismissedLufs: reply.loudness_advisory_dismissed_lufs,
  };
}

// The stored term list "a, b" as its terms; empty pieces are dropped.
export function splitTerms(terms: string | null): string[] {
  return (terms ?? '').split(',').map((t) => t.trim()).filter((t) => t !== '');
}

// The loudness preset an export uses while the setting is Auto: -14 LUFS for
// Short-form ("social") and Long-form ("youtube"), -16 LUFS for Podcast and a
// project without a mode.
export function autoLoudnessPreset(mode: DeliverableMode | null): string {
  return mode === 'shortform' ? 'social' : mode === 'longform' ? 'youtube' : 'podcast';
}

// The loudness target an export sends, or null when loudness is off.
export function exportLoudnessTarget(settings: Pick<Settings, 'loudness' | 'deliverableMode'>): LoudnessTarget | null {
  const { loudness } = settings;
  if (loudness.mode === 'off') return null;
  if (loudness.mode === 'auto') return { preset: autoLoudnessPreset(settings.deliverableMode) };
  return { preset: 'custom', lufs: loudness.lufs, ceiling_dbtp: loudness.ceiling_dbtp };
}

// Outside the band, with conformance on, exports are conformed into it.
export function conformsFrameRate(fps: number | null, clampOn: boolean): boolean {
  return clampOn && fps !== null && (fps < kFpsBand.min || fps > kFpsBand.max);
}
