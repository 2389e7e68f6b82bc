// The Takes card: the groups of repeated takes ("Find repeated takes"), each
// with its takes' words and the suggested keeper marked: the last take, the
// one the speaker settled on. "Keep this take" strikes the group's other
// takes; "Strike all but the best" does so for every group. The reader can
// bracket the earlier takes too.
import type { ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { request } from '../../bridge/requests';
import { isObject } from '../../bridge/wire/json';
import { i18n } from '../../i18n';
import { showToast } from '../../ui/Toast';
import { setWordMarks } from '../extensions';
import { readList } from '../records';
import { replyOf, resultText } from '../store';
import { CardFrame, CardList } from './CardFrame';
import { strikePass } from './cleanup';

export interface Take {
  words: number[];
  text: string;
}

export interface TakeGroup {
  takes: Take[];
}

interface TakesState {
  phase: 'idle' | 'finding' | 'found';
  groups: TakeGroup[];
}

export const useTakes = create<TakesState>(() => ({ phase: 'idle', groups: [] }));

export function resetTakes(): void {
  useTakes.setState({ phase: 'idle', groups: [] });
}

function readTake(value: unknown): Take | null {
  if (!isObject(value) || !Array.isArray(value.words) || typeof value.text !== 'string') return null;
  const words = value.words.filter((w): w is number => typeof w === 'number');
  return words.length === value.words.length ? { words, text: value.text } : null;
}

function readGroup(value: unknown): TakeGroup | null {
  if (!isObject(value) || !Array.isArray(value.takes)) return null;
  const takes = readList('take', value.takes, readTake);
  return takes.length > 1 ? { takes } : null;
}

export const suggestedKeeper = (group: TakeGroup) => group.takes.length - 1;

export async function findTakes(): Promise<void> {
  useTakes.setState({ phase: 'finding', groups: [] });
  const result = await request('detectTakes', {});
  const reply = replyOf(result, 'takes');
  if (!reply) {
    resetTakes();
    showToast(i18n.t('cards.takesFailed', { message: resultText(result) }), 'error');
    return;
  }
  useTakes.setState({ phase: 'found', groups: readList('take group', reply.groups, readGroup) });
}

// Strikes every take of the group but the keeper; the group leaves the list.
export async function keepTake(group: TakeGroup, keeper: number): Promise<void> {
  const struck = await strikePass('strikeTakes', { takes: group.takes.map((t) => t.words), keeper, origin: 'text' });
  if (struck !== null) useTakes.setState((s) => ({ groups: s.groups.filter((g) => g !== group) }));
}

// One strike pass, and one undo step, per group.
export async function keepBestTakes(): Promise<void> {
  for (const group of useTakes.getState().groups) await keepTake(group, suggestedKeeper(group));
}

// The reader's brackets: "Take 1 of 3" before each earlier take's first word,
// with its keep action right there.
function marksOf(groups: readonly TakeGroup[]): Map<number, ComponentType> {
  const marks = new Map<number, ComponentType>();
  for (const group of groups) {
    group.takes.forEach((take, i) => {
      const first = take.words[0];
      if (i === suggestedKeeper(group) || first === undefined) return;
      marks.set(first, () => <TakeMark group={group} index={i} />);
    });
  }
  return marks;
}

function TakeMark({ group, index }: { group: TakeGroup; index: number }) {
  const { t } = useTranslation();
  return (
    <span className="vc-take-mark" onPointerDown={(e) => e.stopPropagation()}>
      {t('cards.takeOf', { n: index + 1, count: group.takes.length })}
      <button type="button" onClick={() => void keepTake(group, index)}>{t('cards.keepThisTake')}</button>
    </span>
  );
}

// Keeps the reader's brackets in step with the groups found.
export function showTakesInline(): () => void {
  const unsubscribe = useTakes.subscribe((s, before) => {
    if (s.groups !== before.groups) setWordMarks(marksOf(s.groups));
  });
  return () => {
    unsubscribe();
    setWordMarks(new Map());
  };
}

function GroupRow({ group }: { group: TakeGroup }) {
  const { t } = useTranslation();
  const best = suggestedKeeper(group);
  return (
    <li className="vc-take-group">
      <ol className="vc-takes">
        {group.takes.map((take, i) => (
          <li key={i} data-suggested={i === best || undefined}>
            <span className="vc-take-label">
              {t('cards.takeOf', { n: i + 1, count: group.takes.length })}
              {i === best && <span className="vc-take-best">{t('cards.suggested')}</span>}
            </span>
            <span className="vc-take-text">{take.text}</span>
            <button type="button" onClick={() => void keepTake(group, i)}>{t('cards.keepThisTake')}</button>
          </li>
        ))}
      </ol>
    </li>
  );
}

export function TakesCard() {
  const { t } = useTranslation();
  const { phase, groups } = useTakes();
  return (
    <CardFrame
      title={t('cards.takes')}
      count={phase === 'found' ? groups.length : null}
      actions={<button type="button" disabled={phase === 'finding'} onClick={() => void findTakes()}>{t('cards.findTakes')}</button>}
    >
      {phase === 'found' && (
        <>
          <CardList label={t('cards.takes')} empty={t('cards.noTakes')}>
            {groups.map((group, i) => <GroupRow key={i} group={group} />)}
          </CardList>
          {groups.length > 0 && (
            <button type="button" onClick={() => void keepBestTakes()}>{t('cards.strikeAllButBest')}</button>
          )}
        </>
      )}
    </CardFrame>
  );
}
