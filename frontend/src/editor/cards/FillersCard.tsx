// The Fillers card: how many filler words the transcript keeps (the word
// views' filler flag), which ones, and "Strike fillers".
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { formatNumber } from '../../i18n/format';
import { useEditor } from '../store';
import { CardFrame } from './CardFrame';
import { strikePass } from './cleanup';

// The kept filler words by their text in lower case, most frequent first.
function useFillers(): [string, number][] {
  const words = useEditor((s) => s.words);
  return useMemo(() => {
    const counts = new Map<string, number>();
    for (const w of words) {
      if (!w.filler || w.status === 'cut') continue;
      const text = w.text.toLowerCase().replace(/[^\p{L}\p{N}'-]+/gu, '');
      counts.set(text, (counts.get(text) ?? 0) + 1);
    }
    return [...counts].sort(([a, n], [b, m]) => m - n || a.localeCompare(b));
  }, [words]);
}

export function FillersCard() {
  const { t } = useTranslation();
  const fillers = useFillers();
  const total = fillers.reduce((sum, [, n]) => sum + n, 0);
  return (
    <CardFrame title={t('cards.fillers')} count={total}>
      {total === 0 ? (
        <p className="vc-card-empty">{t('cards.noFillers')}</p>
      ) : (
        <p className="vc-fillers-words">
          {fillers.map(([text, n]) => t('cards.fillerCount', { text, count: formatNumber(n) })).join(' · ')}
        </p>
      )}
      <button type="button" disabled={total === 0} onClick={() => void strikePass('strikeFillers', { origin: 'text' })}>
        {t('cards.strikeFillers')}
      </button>
    </CardFrame>
  );
}
