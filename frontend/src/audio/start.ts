// The Audio page's part of the main window: its tab (with its flag), the
// loudness badge in the top bar, and what a loaded source starts: the
// settings the fixes show, the voice track, then the input loudness over it.
import { useProject } from '../app/project';
import { registerEditorPage, registerTopBarSlot } from '../editor/extensions';
import { useEditor } from '../editor/store';
import { flags } from '../flags';
import { registerLoudnessAdvisory } from '../settings/loudnessAdvisory';
import { useProjectSettings } from '../settings/store';
import { measureAdvisory, resetLoudnessAdvisory } from './advisory';
import { resetAnalysis } from './analysis';
import { resetAudition, stopExcerpt } from './audition';
import { AudioPage } from './AudioPage';
import { InputLoudness, LoudnessBadge } from './LoudnessBadge';
import { followProjectSettings, loadAudioSettings, resetAudioSettings } from './settings';
import { loadVoiceTrack, resetVoiceTrack, useVoiceTrack } from './voiceTrack';

export function resetAudio(): void {
  resetAnalysis();
  resetAudition();
  stopExcerpt();
  resetVoiceTrack();
  resetLoudnessAdvisory();
  resetAudioSettings();
}

async function loadSource(sourceId: number): Promise<void> {
  void loadAudioSettings();
  await loadVoiceTrack(sourceId);
  if (useVoiceTrack.getState().sourceId === sourceId) await measureAdvisory(sourceId, useVoiceTrack.getState().voiceTrack);
}

// A source loads when a project opens on one or an import brings one.
function followSource(): () => void {
  let loaded: string | null = null;
  const follow = () => {
    const sourceId = useEditor.getState().source?.source_id ?? null;
    const key = sourceId === null ? null : `${useProject.getState().session}:${sourceId}`;
    if (key === loaded) return;
    loaded = key;
    resetAudio();
    if (sourceId !== null) void loadSource(sourceId);
  };
  const stops = [useEditor.subscribe(follow), useProject.subscribe(follow)];
  follow();
  return () => stops.forEach((stop) => stop());
}

// The user's own choice of voice track changes what was measured.
function followVoiceTrack(): () => void {
  return useVoiceTrack.subscribe((now, before) => {
    if (now.sourceId === null || now.sourceId !== before.sourceId || now.voiceTrack === before.voiceTrack || now.automatic) return;
    resetAnalysis();
    void measureAdvisory(now.sourceId, now.voiceTrack);
  });
}

export function startAudio(): () => void {
  const stops = [
    registerTopBarSlot('loudness', LoudnessBadge), registerLoudnessAdvisory(InputLoudness), followSource(), followVoiceTrack(),
    useProjectSettings.subscribe((now, before) => now.settings !== before.settings && followProjectSettings(now.settings)),
  ];
  if (flags.VITE_VELLUMCAST_AUDIO_TAB) stops.push(registerEditorPage({ id: 'audio', Component: AudioPage }));
  return () => {
    stops.forEach((stop) => stop());
    resetAudio();
  };
}
