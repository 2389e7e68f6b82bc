// Which of this module's dialogs shows; one at a time (the caption style
// dialog opens over Project Settings by itself).
import { create } from 'zustand';
import type { DeliverableMode } from '../bridge/wire/requests';
import { loadPreferences } from './preferences';

export type SettingsDialog = 'preferences' | 'projectSettings' | 'chooser';

interface DialogsState {
  open: SettingsDialog | null;
  // The chooser's preselected mode.
  proposal: DeliverableMode;
}

export const useSettingsDialogs = create<DialogsState>(() => ({ open: null, proposal: 'longform' }));

export function openPreferences(): void {
  void loadPreferences();
  useSettingsDialogs.setState({ open: 'preferences' });
}

export function openProjectSettings(): void {
  useSettingsDialogs.setState({ open: 'projectSettings' });
}

export function openChooser(proposal: DeliverableMode): void {
  useSettingsDialogs.setState({ open: 'chooser', proposal });
}

export function closeSettingsDialog(): void {
  useSettingsDialogs.setState({ open: null });
}
