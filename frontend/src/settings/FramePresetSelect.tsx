// The frame preset's choice: none, 9:16 or 1:1, written as a settings write.
import { useTranslation } from 'react-i18next';
import type { FramePreset } from '../bridge/wire/requests';
import { kFramePresets } from './model';
import { setFrame, useProjectSettings } from './store';

export function FramePresetSelect() {
  const { t } = useTranslation();
  const frame = useProjectSettings((s) => s.settings?.frame.frame ?? null);
  return (
    <select
      aria-label={t('settings.frame')}
      value={frame ?? ''}
      onChange={(e) => void setFrame({ frame: e.target.value === '' ? null : (e.target.value as FramePreset) })}
    >
      <option value="">{t('settings.frame_none')}</option>
      {kFramePresets.map((p) => (
        <option key={p} value={p}>
          {t(`settings.frame_${p}`)}
        </option>
      ))}
    </select>
  );
}
