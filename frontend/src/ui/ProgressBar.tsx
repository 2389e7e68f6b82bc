// The bar every long operation shows: a percentage with its label, or an
// indeterminate bar while the fraction is unknown.
import { Progress } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { formatPercent } from '../i18n/format';

export interface ProgressBarProps {
  label: string; // "Importing talk.mp4"
  fraction?: number | null; // 0..1; none while unknown
}

export function ProgressBar({ label, fraction }: ProgressBarProps) {
  const { t } = useTranslation();
  const known = typeof fraction === 'number' && Number.isFinite(fraction);
  const clamped = known ? Math.min(1, Math.max(0, fraction)) : null;
  const text =
    clamped === null
      ? t('common.working', { label })
      : t('common.progress', { label, percent: formatPercent(clamped) });
  return (
    <div className="vc-progress">
      <div className="vc-progress-label">{text}</div>
      <Progress.Root
        className="vc-progress-track"
        value={clamped === null ? null : Math.round(clamped * 100)}
        aria-label={text}
      >
        <Progress.Indicator
          className="vc-progress-fill"
          style={clamped === null ? undefined : { width: `${clamped * 100}%` }}
        />
      </Progress.Root>
    </div>
  );
}
