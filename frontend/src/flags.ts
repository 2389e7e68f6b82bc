// Build-time feature flags. The bundle reads them once, from the environment
// of `vite build`; the shipped build sets none, so each keeps its default.

export const FLAG_DEFAULTS = {
  VITE_VELLUMCAST_CLIPS: true,
  VITE_VELLUMCAST_OUTPUT_TIMECODES: true,
  VITE_VELLUMCAST_TIMELINE_OUTPUT_AXIS: true,
  VITE_VELLUMCAST_NLE_PLAYHEAD: true,
  VITE_VELLUMCAST_TAKES_INLINE: true,
  VITE_VELLUMCAST_SPEAKER_COUNT: true,
  VITE_VELLUMCAST_TWO_PASS_SPEAKERS: true,
  VITE_VELLUMCAST_BENCHMARK: true,
  VITE_VELLUMCAST_EXPORT_PROGRESS: true,
  VITE_VELLUMCAST_AUDIO_TAB: true,
  VITE_VELLUMCAST_TIMELINE_TRIM: true,
  VITE_VELLUMCAST_RECTIFIED_WAVEFORM: true,
  VITE_VELLUMCAST_THROUGH_EDITS: true,
  VITE_VELLUMCAST_SHORTCUTS_HELP: true,
  VITE_VELLUMCAST_ZOOM_CUTS: true,
  VITE_VELLUMCAST_STUDIO_THEME: true,
  VITE_VELLUMCAST_CLIP_DELETE: true,
  VITE_VELLUMCAST_TIMELINE_FILMSTRIP: true,
  VITE_VELLUMCAST_CLIP_DURATIONS: true,
  VITE_VELLUMCAST_TIMELINE_LINKED_LANES: true,
  VITE_VELLUMCAST_CLIP_REORDER: true,
  VITE_VELLUMCAST_CAPTION_STYLE: true,
  VITE_VELLUMCAST_AUDIO_CLEANUP: true,
  VITE_VELLUMCAST_BURNIN_CAPTIONS: true,
  VITE_VELLUMCAST_OVERLAYS: true,
  VITE_VELLUMCAST_COVERAGE_WARNING: true,
  VITE_VELLUMCAST_LANGUAGE_FIRST: true,
  VITE_VELLUMCAST_PROJECT_LAUNCHER: true,
  VITE_VELLUMCAST_EMPTY_IMPORT: true,
  VITE_VELLUMCAST_PAUSE_FORMATTING: false,
  VITE_VELLUMCAST_DISCLOSURE: false,
  VITE_VELLUMCAST_GLOSSARY_LOOP: false,
  VITE_VELLUMCAST_CONTEXT_CARD: false,
  VITE_VELLUMCAST_TUTORIAL_STEPS: false,
  VITE_VELLUMCAST_NORMAL_CUT: false,
  VITE_VELLUMCAST_ADAPTIVE_WAVEFORM: false,
  VITE_VELLUMCAST_DIAGNOSTICS: false,
  VITE_VELLUMCAST_PAGE_FPS: false,
} as const satisfies Record<string, boolean>;

export type FlagName = keyof typeof FLAG_DEFAULTS;
export type Flags = Record<FlagName, boolean>;

const ON = new Set(['1', 'true', 'on', 'yes']);
const OFF = new Set(['0', 'false', 'off', 'no']);

// Exactly one of the spellings turns a flag on or off; any other text, in any
// other letter case or with spaces, keeps the default.
export function flagValue(text: unknown, fallback: boolean): boolean {
  if (typeof text !== 'string') return fallback;
  if (ON.has(text)) return true;
  if (OFF.has(text)) return false;
  return fallback;
}

export function readFlags(env: Readonly<Record<string, unknown>>): Flags {
  const flags = {} as Flags;
  for (const [name, fallback] of Object.entries(FLAG_DEFAULTS) as [FlagName, boolean][]) {
    flags[name] = flagValue(env[name], fallback);
  }
  return flags;
}

export const flags: Readonly<Flags> = Object.freeze(readFlags(import.meta.env));
