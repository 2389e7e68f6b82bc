// The Correct all card: a query and its replacement, the places the query is
// found (each with a few words around it and a tick box), and one pass that
// corrects the ticked ones. A pass that worked offers its replacement for the
// term list.
import { useId, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { correctAll } from '../edit/history';
import { CardFrame, CardList } from '../editor/cards/CardFrame';
import { useEditor } from '../editor/store';
import { formatNumber } from '../i18n/format';
import { type Match, type TextWord, correctionPlan, findMatches } from './matches';
import { offerTerm } from './termOffer';
import './corrections.css';

const kContextWords = 3;

function Context({ words, match }: { words: readonly TextWord[]; match: Match }) {
  const end = match.at + match.words.length;
  const before = words.slice(Math.max(0, match.at - kContextWords), match.at).map((w) => w.text).join(' ');
  const found = words.slice(match.at, end).map((w) => w.text).join(' ');
  const after = words.slice(end, end + kContextWords).map((w) => w.text).join(' ');
  return (
    <span className="vc-correct-all-context">
      {match.at > kContextWords && '… '}
      {before && `${before} `}
      <mark>{found}</mark>
      {after && ` ${after}`}
      {end + kContextWords < words.length && ' …'}
    </span>
  );
}

export function CorrectAllCard() {
  const { t } = useTranslation();
  const id = useId();
  const words = useEditor((s) => s.words);
  const [query, setQuery] = useState('');
  const [replacement, setReplacement] = useState('');
  // The numbers of the matches the user unticked, for the query as it stands.
  const [unticked, setUnticked] = useState<ReadonlySet<number>>(new Set());
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<string | null>(null);
  const matches = useMemo(() => findMatches(words, query), [words, query]);
  const ticked = matches.length - [...unticked].filter((n) => n < matches.length).length;

  const changeQuery = (text: string) => {
    setQuery(text);
    setUnticked(new Set());
    setOutcome(null);
  };

  const toggle = (number: number) => {
    const next = new Set(unticked);
    if (!next.delete(number)) next.add(number);
    setUnticked(next);
  };

  const replaceAll = async () => {
    const exclude = [...unticked].filter((n) => n < matches.length).sort((a, b) => a - b);
    const plan = correctionPlan(words, query, replacement, new Set(exclude));
    setRunning(true);
    setOutcome(null);
    const corrected = await correctAll({ query, replacement, exclude }, plan.changes, plan.corrected);
    setRunning(false);
    if (corrected === null) return;
    setUnticked(new Set());
    setOutcome(t('corrections.corrected', { shown: formatNumber(corrected) }));
    if (corrected > 0) offerTerm(replacement);
  };

  return (
    <CardFrame title={t('corrections.title')} count={query.trim() !== '' ? matches.length : null}>
      <label htmlFor={`${id}-find`}>{t('corrections.find')}</label>
      <input id={`${id}-find`} type="text" value={query} spellCheck={false} onChange={(e) => changeQuery(e.target.value)} />
      <label htmlFor={`${id}-replace`}>{t('corrections.replaceWith')}</label>
      <input id={`${id}-replace`} type="text" value={replacement} spellCheck={false} onChange={(e) => setReplacement(e.target.value)} />
      {query.trim() !== '' && (
        <p className="vc-correct-all-found" aria-live="polite">
          {t('corrections.found', { shown: formatNumber(matches.length) })}
        </p>
      )}
      <CardList label={t('corrections.matches')}>
        {matches.map((match, number) => (
          <li key={`${match.at}`}>
            <label className="vc-correct-all-match">
              <input type="checkbox" checked={!unticked.has(number)} onChange={() => toggle(number)} />
              <Context words={words} match={match} />
            </label>
          </li>
        ))}
      </CardList>
      <button type="button" disabled={running || ticked === 0} onClick={() => void replaceAll()}>
        {t('corrections.replaceAll')}
      </button>
      {outcome && <p className="vc-correct-all-outcome" role="status">{outcome}</p>}
    </CardFrame>
  );
}
