// The term list from corrections: after a Correct all pass, the replacement
// is offered for the recognition's term list, so that the next transcription
// writes it right.
import { request } from '../bridge/requests';
import { replyOf, resultText } from '../editor/store';
import { i18n } from '../i18n';
import { showToast } from '../ui/Toast';

// The stored list "a, b, c" as its terms.
export function termsOf(text: string | null): string[] {
  return (text ?? '').split(',').map((t) => t.trim()).filter((t) => t !== '');
}

// Adds the term unless the list already holds it in any letter case.
// Gives whether it was sent.
export async function addTerm(term: string): Promise<boolean> {
  const read = await request('getHotwords', {});
  const reply = replyOf(read, 'hotwords');
  if (!reply) {
    showToast(i18n.t('corrections.termFailed', { message: resultText(read) }), 'error');
    return false;
  }
  const terms = termsOf(reply.terms);
  const lowered = term.toLowerCase();
  if (terms.some((t) => t.toLowerCase() === lowered)) return false;
  const written = await request('setHotwords', { terms: [...terms, term].join(', ') });
  if (!replyOf(written, 'ack')) {
    showToast(i18n.t('corrections.termFailed', { message: resultText(written) }), 'error');
    return false;
  }
  return true;
}

export function offerTerm(replacement: string): void {
  const term = replacement.trim();
  if (term === '') return;
  showToast(i18n.t('corrections.offerTerm', { term }), 'info', {
    label: i18n.t('corrections.addTerm'),
    run: () => void addTerm(term),
  });
}
