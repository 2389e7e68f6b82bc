// The Reactions card: the loud moments of the recording (laughter, applause)
// as highlight candidates, each shown at its loudest moment. "Find reactions" scans the source for the chosen
// highlight length, with progress and Cancel; a cancelled scan returns the
// card to idle without a word. The candidates are listed by prominence; a
// click seeks, "Use as highlight" makes the words the candidate covers the
// highlight.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { request } from '../../bridge/requests';
import { formatPercent } from '../../i18n/format';
import { i18n } from '../../i18n';
import { seek } from '../../playback/player';
import { showToast } from '../../ui/Toast';
import { isObject } from '../../bridge/wire/json';
import { readList } from '../records';
import { type Word, replyOf, resultText, useEditor } from '../store';
import { wordOutput } from './annotations';
import { CardFrame, CardList } from './CardFrame';
import { setHighlight } from './HighlightCard';
import { timeText } from './rows';

export const kReactionLengths = [30, 60, 90] as const;

export interface Reaction {
  // Source seconds: the suggested clip, and the loudest moment in it.
  start: number;
  duration: number;
  peak: number;
  prominence: number;
}

interface ReactionsState {
  phase: 'idle' | 'finding' | 'found';
  fraction: number | null;
  cancelling: boolean;
  candidates: Reaction[];
}

export const useReactions = create<ReactionsState>(() => ({ phase: 'idle', fraction: null, cancelling: false, candidates: [] }));

export function resetReactions(): void {
  useReactions.setState({ phase: 'idle', fraction: null, cancelling: false, candidates: [] });
}

function readReaction(value: unknown): Reaction | null {
  if (!isObject(value)) return null;
  const { start_micros: start, duration_micros: duration, peak_micros: peak, prominence_db: prominence } = value;
  if (typeof start !== 'number' || typeof duration !== 'number' || typeof peak !== 'number') return null;
  return {
    start: start / 1e6, duration: duration / 1e6, peak: peak / 1e6,
    prominence: typeof prominence === 'number' ? prominence : 0,
  };
}

export async function findReactions(clipSecs: number): Promise<void> {
  const source = useEditor.getState().source?.source_id;
  if (source === null || source === undefined || useReactions.getState().phase === 'finding') return;
  useReactions.setState({ phase: 'finding', fraction: null, cancelling: false, candidates: [] });
  const result = await request('detectReactions', { source_id: source, clip_secs: clipSecs });
  const reply = replyOf(result, 'reactions');
  if (reply) {
    const candidates = readList('reaction', reply.candidates, readReaction).sort((a, b) => b.prominence - a.prominence);
    useReactions.setState({ phase: 'found', fraction: null, cancelling: false, candidates });
    return;
  }
  resetReactions();
  if (result.status === 'err' && result.error.code === 'cancelled') return;
  showToast(i18n.t('cards.reactionsFailed', { message: resultText(result) }), 'error');
}

export function followScanProgress(event: { scan: string; fraction: number }): void {
  if (event.scan === 'reactions' && useReactions.getState().phase === 'finding') useReactions.setState({ fraction: event.fraction });
}

export function cancelReactions(): void {
  if (useReactions.getState().phase !== 'finding' || useReactions.getState().cancelling) return;
  useReactions.setState({ cancelling: true });
  void request('cancelScan', { scan: 'reactions' });
}

const sourceSeconds = (w: Word, edge: 'start' | 'end') => w.source[edge].num / w.source[edge].den;

// The first and last words the candidate's span covers, or null when it
// covers none.
export function coveredWords(words: readonly Word[], reaction: Reaction): [Word, Word] | null {
  const end = reaction.start + reaction.duration;
  const covered = words.filter((w) => sourceSeconds(w, 'end') > reaction.start && sourceSeconds(w, 'start') < end);
  return covered.length > 0 ? [covered[0]!, covered[covered.length - 1]!] : null;
}

// A source time as the programme plays it: the start of the first kept word
// from there on.
function programmeTime(words: readonly Word[], at: number): number | null {
  const word = words.find((w) => w.status !== 'cut' && sourceSeconds(w, 'end') > at);
  return word ? wordOutput(word.id, 'start') : null;
}

function ReactionRow({ reaction, top }: { reaction: Reaction; top: number }) {
  const { t } = useTranslation();
  const words = useEditor((s) => s.words);
  const covered = coveredWords(words, reaction);
  const level = top > 0 ? Math.max(0.05, reaction.prominence / top) : 1;
  return (
    <li
      className="vc-reaction"
      onClick={() => {
        const at = programmeTime(words, reaction.peak);
        if (at !== null) void seek(at);
      }}
    >
      <span className="vc-card-time">{timeText(reaction.peak)}</span>
      <span className="vc-reaction-length">{t('cards.reactionLength', { length: timeText(reaction.duration) })}</span>
      <span className="vc-level" aria-hidden="true"><span style={{ width: `${Math.round(level * 100)}%` }} /></span>
      <button type="button" disabled={!covered} onClick={(e) => {
        e.stopPropagation();
        if (covered) void setHighlight(covered[0].id, covered[1].id);
      }}>
        {t('cards.useAsHighlight')}
      </button>
    </li>
  );
}

export function ReactionsCard() {
  const { t } = useTranslation();
  const [length, setLength] = useState<number>(60);
  const { phase, fraction, cancelling, candidates } = useReactions();
  const hasSource = useEditor((s) => s.source?.source_id != null);
  const top = candidates.reduce((m, c) => Math.max(m, c.prominence), 0);
  return (
    <CardFrame title={t('cards.reactions')} count={phase === 'found' ? candidates.length : null}>
      <label className="vc-card-field-label">
        {t('cards.highlightLength')}
        <select className="vc-card-field" value={length} disabled={phase === 'finding'}
          onChange={(e) => setLength(Number(e.target.value))}>
          {kReactionLengths.map((n) => <option key={n} value={n}>{t('cards.seconds', { n })}</option>)}
        </select>
      </label>
      {phase === 'finding' ? (
        <div className="vc-scan" aria-live="polite">
          <span>{t('cards.findingReactions', { percent: fraction === null ? '' : formatPercent(fraction) })}</span>
          <button type="button" disabled={cancelling} onClick={cancelReactions}>{t('cards.cancel')}</button>
        </div>
      ) : (
        <button type="button" disabled={!hasSource} onClick={() => void findReactions(length)}>{t('cards.findReactions')}</button>
      )}
      {phase === 'found' && (
        <CardList label={t('cards.reactions')} empty={t('cards.noReactions')}>
          {candidates.map((c) => <ReactionRow key={`${c.peak}:${c.start}`} reaction={c} top={top} />)}
        </CardList>
      )}
    </CardFrame>
  );
}
