// This module's dialogs, drawn in the window whatever it shows, and the top
// bar's Project Settings button.
import { useTranslation } from 'react-i18next';
import { DeliverableChooser } from './DeliverableChooser';
import { openProjectSettings } from './dialogs';
import { PreferencesDialog } from './PreferencesDialog';
import { ProjectSettingsDialog } from './ProjectSettingsDialog';

export function SettingsDialogs() {
  return (
    <>
      <PreferencesDialog />
      <ProjectSettingsDialog />
      <DeliverableChooser />
    </>
  );
}

export function ProjectSettingsButton() {
  const { t } = useTranslation();
  return (
    <button type="button" className="vc-topbar-button" data-action="project-settings" onClick={openProjectSettings}>
      {t('settings.button')}
    </button>
  );
}
