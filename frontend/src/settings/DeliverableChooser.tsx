// "What are you making?": the deliverable modes as cards, one preselected
// from the recording's shape. Not now (or Esc) closes it without a mode.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DeliverableMode } from '../bridge/wire/requests';
import { Dialog } from '../ui/Dialog';
import { closeSettingsDialog, useSettingsDialogs } from './dialogs';
import { kDeliverableModes } from './model';
import { applyMode } from './modes';
import './settings.css';

export function DeliverableChooser() {
  const { t } = useTranslation();
  const open = useSettingsDialogs((s) => s.open === 'chooser');
  const proposal = useSettingsDialogs((s) => s.proposal);
  const [chosen, setChosen] = useState<DeliverableMode>(proposal);
  useEffect(() => setChosen(proposal), [proposal, open]);
  const apply = () => {
    closeSettingsDialog();
    void applyMode(chosen);
  };
  return (
    <Dialog title={t('settings.chooserTitle')} open={open} onOpenChange={(next) => next || closeSettingsDialog()}>
      <div className="vc-mode-cards" role="radiogroup" aria-label={t('settings.chooserTitle')}>
        {kDeliverableModes.map((mode) => (
          <button
            key={mode}
            type="button"
            role="radio"
            aria-checked={chosen === mode}
            className="vc-mode-card"
            data-mode={mode}
            onClick={() => setChosen(mode)}
          >
            <strong>{t(`settings.mode_${mode}`)}</strong>
            <span>{t(`settings.modeLine_${mode}`)}</span>
          </button>
        ))}
      </div>
      <div className="vc-dialog-actions">
        <button type="button" onClick={closeSettingsDialog}>
          {t('settings.notNow')}
        </button>
        <button type="button" className="vc-primary" onClick={apply}>
          {t('settings.applyMode')}
        </button>
      </div>
    </Dialog>
  );
}
