// The settings' part of the main window's life: the project's settings are
// read when a project opens, the View menu's surfaces follow the project's
// overrides, a finished import may propose a deliverable mode, and the
// Preferences and Project Settings actions open their dialogs.
import { registerAction } from '../app/actions';
import { onAppEvent } from '../app/appEvents';
import { registerBeforeLeaving, useProject } from '../app/project';
import { request } from '../bridge/requests';
import { setCrossfade } from '../edit/history';
import { fromMillis } from '../edit/rational';
import type { ImportedReply } from '../bridge/wire/replies';
import { kSurfaces, registerTopBarSlot } from '../editor/extensions';
import { setSurfaceShown, useFrame } from '../editor/frame';
import { closeFraming } from '../framing/framing';
import { openChooser, openPreferences, openProjectSettings } from './dialogs';
import { proposedMode } from './modes';
import { ProjectSettingsButton } from './SettingsViews';
import { flushSetting, forgetProjectSettings, loadProjectSettings, useProjectSettings, writeSetting } from './store';
import { overridesText, surfacesShown } from './viewOverrides';

// A project without a mode whose proposal was not yet seen gets the chooser,
// once: the proposal counts as seen when it opens.
export async function proposeMode(imported: ImportedReply): Promise<void> {
  const read = await request('getProjectSettings', {});
  if (read.status !== 'ok' || read.reply.kind !== 'projectSettings') return;
  if (read.reply.deliverable_mode !== null || read.reply.mode_proposal_seen) return;
  openChooser(proposedMode(imported));
  await request('setModeProposalSeen', { seen: true });
}

async function loadAndShowSurfaces(): Promise<void> {
  await loadProjectSettings();
  const settings = useProjectSettings.getState().settings;
  if (!settings) return;
  const shown = surfacesShown(settings.viewOverrides);
  for (const surface of kSurfaces) setSurfaceShown(surface, shown[surface]);
}

// The View toggles store the project's overrides; the same text is not sent again.
function followSurfaces(): () => void {
  return useFrame.subscribe((state, previous) => {
    if (state.surfaces === previous.surfaces) return;
    const settings = useProjectSettings.getState().settings;
    if (!settings) return;
    const stored = settings.viewOverrides;
    const text = overridesText(state.surfaces, stored);
    if (text !== overridesText(surfacesShown(stored), stored)) void writeSetting('viewOverrides', text);
  });
}

// New cuts are born with the project's crossfade.
function followCrossfade(): () => void {
  return useProjectSettings.subscribe((state, previous) => {
    const millis = state.settings?.crossfadeMillis;
    if (millis !== undefined && millis !== previous.settings?.crossfadeMillis) setCrossfade(fromMillis(millis));
  });
}

export function startSettings(): () => void {
  const stops = [
    registerAction('preferences', openPreferences),
    registerAction('project-settings', openProjectSettings),
    registerTopBarSlot('projectSettings', ProjectSettingsButton),
    registerBeforeLeaving(async () => void (await flushSetting('frame'))),
    onAppEvent('imported', (reply) => void proposeMode(reply)),
    followSurfaces(),
    followCrossfade(),
  ];
  let shown: number | null = null;
  const follow = () => {
    const { project, session } = useProject.getState();
    if (session === shown) return;
    shown = session;
    forgetProjectSettings();
    closeFraming();
    if (project) void loadAndShowSurfaces();
  };
  stops.push(useProject.subscribe(follow));
  follow();
  return () => stops.forEach((stop) => stop());
}
