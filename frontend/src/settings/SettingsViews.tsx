// This module's dialogs (and the crop and framing dialog), drawn in the
// window whatever it shows, and the top bar's Project Settings and Crop and
// framing buttons.
import { useTranslation } from 'react-i18next';
import { FramingDialog } from '../framing/FramingDialog';
import { openFraming } from '../framing/framing';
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
      <FramingDialog />
    </>
  );
}

export function ProjectSettingsButton() {
  const { t } = useTranslation();
  return (
    <>
      <button type="button" className="vc-topbar-button" data-action="project-settings" onClick={openProjectSettings}>
        {t('settings.button')}
      </button>
      <button type="button" className="vc-topbar-button" data-action="framing" onClick={openFraming}>
        {t('framing.button')}
      </button>
    </>
  );
}
