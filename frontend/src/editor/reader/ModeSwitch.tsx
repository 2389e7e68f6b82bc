// The page bar's switch between cutting and correcting the transcript.
import { ToggleGroup } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { type ReaderMode, setReaderMode, useCorrection } from './correction';
import './corrections.css';

const kModes: readonly ReaderMode[] = ['cut', 'correct'];

export function ModeSwitch() {
  const { t } = useTranslation();
  const mode = useCorrection((s) => s.mode);
  return (
    <ToggleGroup.Root
      type="single"
      className="vc-reader-mode"
      value={mode}
      aria-label={t('corrections.mode')}
      onValueChange={(value) => value && setReaderMode(value as ReaderMode)}
    >
      {kModes.map((m) => (
        <ToggleGroup.Item key={m} value={m} data-mode={m}>
          {t(`corrections.mode_${m}`)}
        </ToggleGroup.Item>
      ))}
    </ToggleGroup.Root>
  );
}
