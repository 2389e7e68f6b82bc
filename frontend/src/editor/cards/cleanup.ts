// The clean-up passes: each strike pass is one undo step, worked out by the
// engine; the reader shows its strikes once the engine's timeline is read, and
// a toast says how many were struck. A refusal leaves the reader as it was.
import { type RequestResult, request } from '../../bridge/requests';
import type { OpRequests } from '../../bridge/wire/requests';
import { annotationEdit } from '../../edit/history';
import { i18n } from '../../i18n';
import { formatNumber } from '../../i18n/format';
import { showToast } from '../../ui/Toast';
import { replyOf, resultText } from '../store';

// Each pass: its request and the reply kind that carries the count.
const kPasses = {
  strikeFillers: 'fillersStruck',
  strikeSilences: 'silencesStruck',
  strikeTakes: 'takesStruck',
} as const;

export type StrikePass = keyof typeof kPasses;

// The number struck, or null when the engine refused the pass.
export async function strikePass<P extends StrikePass>(pass: P, fields: OpRequests[P]): Promise<number | null> {
  const kind = kPasses[pass];
  const struck = (result: RequestResult<P>) => replyOf(result, kind)?.struck ?? null;
  // A pass that struck nothing made no step of its own.
  const result = await annotationEdit(() => request(pass, fields), (r) => (struck(r) ?? 0) > 0, true);
  const count = struck(result);
  if (count === null) {
    console.warn(`[cards] ${pass} was refused: ${resultText(result)}`);
    showToast(i18n.t('editor.rejected', { message: resultText(result) }), 'error');
    return null;
  }
  showToast(i18n.t(`cards.${pass}Done`, { count: formatNumber(count) }));
  return count;
}

// The shortest pause to cut, as the exact fraction of a second sent.
export const kSilenceChoices = [
  { label: '0.5', num: 1, den: 2 },
  { label: '1', num: 1, den: 1 },
  { label: '2', num: 2, den: 1 },
] as const;
