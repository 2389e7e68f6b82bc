// The inline field of correction mode, in the place of the word it corrects:
// Enter commits, Esc cancels, Tab commits and moves on to the next word, and
// leaving the field commits too, so that typed text is never lost.
import { useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { correctWord } from '../../edit/history';
import type { Word } from '../store';
import { startCorrecting, stopCorrecting, useCorrection } from './correction';
import './corrections.css';

export function CorrectionField({ word, index }: { word: Word; index: number }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState(word.text);
  const widthPx = useCorrection((s) => s.widthPx);
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);

  useLayoutEffect(() => {
    input.current?.focus({ preventScroll: true });
    input.current?.select();
  }, []);

  const finish = (commit: boolean, then: 'stay' | 'next' = 'stay') => {
    if (done.current) return;
    done.current = true;
    if (commit) correctWord(word.id, draft);
    if (then === 'next') {
      startCorrecting(index + 1);
      if (useCorrection.getState().editing === index + 1) return;
    }
    input.current?.closest<HTMLElement>('.vc-reader')?.focus({ preventScroll: true });
    stopCorrecting();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    // The field's keys are its own: neither the reader nor the window's
    // shortcuts act on them.
    event.stopPropagation();
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'Enter') finish(true);
    else if (event.key === 'Escape') finish(false);
    else if (event.key === 'Tab' && !event.shiftKey) finish(true, 'next');
    else return;
    event.preventDefault();
  };

  return (
    <input
      ref={input}
      className="vc-correction-field"
      value={draft}
      aria-label={t('corrections.field', { word: word.text })}
      spellCheck={false}
      style={{ width: `max(${Math.ceil(widthPx)}px, ${Math.max(draft.length, 1) + 1}ch)` }}
      onChange={(event) => setDraft(event.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => finish(true)}
    />
  );
}
