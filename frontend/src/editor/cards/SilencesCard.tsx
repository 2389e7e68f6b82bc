// The Silences card: the shortest pause to cut, and "Strike silences".
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CardFrame } from './CardFrame';
import { kSilenceChoices, strikePass } from './cleanup';

export function SilencesCard() {
  const { t } = useTranslation();
  const [choice, setChoice] = useState(0);
  const { num, den } = kSilenceChoices[choice]!;
  return (
    <CardFrame title={t('cards.silences')}>
      <label className="vc-card-field-label">
        {t('cards.shortestPause')}
        <select className="vc-card-field" value={choice} onChange={(e) => setChoice(Number(e.target.value))}>
          {kSilenceChoices.map((c, i) => (
            <option key={c.label} value={i}>{t('cards.seconds', { n: c.label })}</option>
          ))}
        </select>
      </label>
      <button type="button"
        onClick={() => void strikePass('strikeSilences', { min_duration_num: num, min_duration_den: den, origin: 'text' })}>
        {t('cards.strikeSilences')}
      </button>
    </CardFrame>
  );
}
