// The Disclosure card: whether the programme says it is sponsored, and how
// early. The check runs when the card starts and again after every
// stateChanged; "My phrases" adds the project's own phrases to the built-in
// ones, and a committed change runs the check again.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { request } from '../../bridge/requests';
import { isObject } from '../../bridge/wire/json';
import { i18n } from '../../i18n';
import { replyOf, resultText } from '../store';
import { CardFrame } from './CardFrame';
import { timeText } from './rows';

// The window the check asks about: the programme's first minute.
export const kDisclosureWithinSecs = 60;

export interface DisclosureFinding {
  outcome: 'present' | 'struck' | 'missing';
  within: boolean;
  withinSecs: number;
  // Programme seconds of the first hit.
  firstAt: number | null;
}

interface DisclosureState {
  finding: DisclosureFinding | null;
  phrases: string;
  error: string | null;
}

export const useDisclosure = create<DisclosureState>(() => ({ finding: null, phrases: '', error: null }));

export function resetDisclosure(): void {
  useDisclosure.setState({ finding: null, phrases: '', error: null });
}

function readFinding(report: unknown): DisclosureFinding | null {
  if (!isObject(report) || typeof report.outcome !== 'string') return null;
  if (!['present', 'struck', 'missing'].includes(report.outcome)) return null;
  const first = isObject(report.first) ? report.first : null;
  const firstAt = first && typeof first.output_num === 'number' && typeof first.output_den === 'number' && first.output_den > 0
    ? first.output_num / first.output_den : null;
  return {
    outcome: report.outcome as DisclosureFinding['outcome'],
    within: report.within === true,
    withinSecs: typeof report.within_secs === 'number' ? report.within_secs : kDisclosureWithinSecs,
    firstAt,
  };
}

export async function checkDisclosure(): Promise<void> {
  const result = await request('checkDisclosure', { within_secs: kDisclosureWithinSecs });
  const reply = replyOf(result, 'disclosure');
  if (!reply) {
    console.warn(`[cards] the disclosure check failed: ${resultText(result)}`);
    return;
  }
  useDisclosure.setState({ finding: readFinding(reply.report) });
}

export async function readDisclosurePhrases(): Promise<void> {
  const reply = replyOf(await request('getDisclosurePhrases', {}), 'disclosurePhrases');
  if (reply) useDisclosure.setState({ phrases: reply.phrases ?? '' });
}

// Writes the phrases (null when the field is empty); the check runs again
// only when the engine took them.
export async function commitDisclosurePhrases(text: string): Promise<void> {
  const trimmed = text.trim();
  const result = await request('setDisclosurePhrases', { phrases: trimmed === '' ? null : trimmed });
  if (!replyOf(result, 'ack')) {
    useDisclosure.setState({ error: i18n.t('cards.phrasesRefused', { message: resultText(result) }) });
    return;
  }
  useDisclosure.setState({ phrases: trimmed, error: null });
  await checkDisclosure();
}

function findingText(finding: DisclosureFinding): string {
  const at = finding.firstAt === null ? '' : timeText(finding.firstAt);
  if (finding.outcome === 'missing') return i18n.t('cards.disclosureMissing');
  if (finding.outcome === 'struck') return i18n.t('cards.disclosureStruck', { at });
  return finding.within
    ? i18n.t('cards.disclosureWithin', { seconds: finding.withinSecs, at })
    : i18n.t('cards.disclosureLater', { seconds: finding.withinSecs, at });
}

export function DisclosureCard() {
  const { t } = useTranslation();
  const { finding, phrases, error } = useDisclosure();
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null || draft === phrases) return;
    void commitDisclosurePhrases(draft).then(() => setDraft(null));
  };
  return (
    <CardFrame title={t('cards.disclosure')}>
      <p className="vc-disclosure" data-outcome={finding?.outcome}>{finding ? findingText(finding) : t('cards.checking')}</p>
      <label className="vc-card-field-label">
        {t('cards.myPhrases')}
        <input className="vc-card-field" value={draft ?? phrases} onChange={(e) => setDraft(e.target.value)} onBlur={commit}
          onKeyDown={(e) => e.key === 'Enter' && commit()} />
      </label>
      {error && <p className="vc-card-error" role="alert">{error}</p>}
    </CardFrame>
  );
}
