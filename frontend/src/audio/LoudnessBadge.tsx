// The input loudness of the loudness advisory: the top bar's badge, and the
// reading Project Settings shows beside its loudness row.
import { useTranslation } from 'react-i18next';
import { farFromTarget, kAdvisoryTargetLufs, useLoudnessAdvisory } from './advisory';
import { formatLevel } from './findings';

export function LoudnessBadge() {
  const { t } = useTranslation();
  const lufs = useLoudnessAdvisory((s) => s.inputLufs);
  if (lufs === null) return null;
  const level = formatLevel(lufs, 'LUFS');
  return (
    <span
      className="vc-loudness-badge" data-far={farFromTarget(lufs) || undefined}
      title={t('audio.advisory', { level, target: formatLevel(kAdvisoryTargetLufs, 'LUFS') })}
    >
      {level}
    </span>
  );
}

export function InputLoudness() {
  const { t } = useTranslation();
  const lufs = useLoudnessAdvisory((s) => s.inputLufs);
  if (lufs === null) return null;
  return (
    <span className="vc-input-loudness" data-far={farFromTarget(lufs) || undefined}>
      {t('audio.inputLoudness', { level: formatLevel(lufs, 'LUFS') })}
    </span>
  );
}
