// The Highlight card: the project's one export range. "Use selection" (or the
// mark-highlight key) makes the selection the highlight, replacing any
// earlier one; the card names its first words, shows its length on a badge
// and lets the user rename or clear it.
import { useTranslation } from 'react-i18next';
import { i18n } from '../../i18n';
import { targetWordIds, useEditor } from '../store';
import { type Ranged, applyAnnotationCommand, editAnnotation, provisionalId, useAnnotations, wordOutput } from './annotations';
import { CardFrame } from './CardFrame';
import { badgeOf } from './highlight';
import { EditableText, SeekTime, timeText } from './rows';

const kNamedWords = 8;

// Makes the words from first to last the highlight.
export function setHighlight(first: number, last: number, title = i18n.t('cards.highlightTitle')): Promise<boolean> {
  const row: Ranged = {
    id: provisionalId(), startWordId: first, endWordId: last, title, orphaned: false,
    start: wordOutput(first, 'start'), end: wordOutput(last, 'end'),
  };
  return editAnnotation('highlight', 'addClip', { start_word: first, end_word: last, title, origin: 'text' },
    'clipAdded', () => ({ highlight: row }));
}

// The mark-highlight action: the selection, else the word at the caret.
export function highlightSelection(): void {
  const ids = targetWordIds(useEditor.getState());
  if (ids.length > 0) void setHighlight(ids[0]!, ids[ids.length - 1]!);
}

function renameHighlight(highlight: Ranged, title: string): void {
  void applyAnnotationCommand('highlight', { kind: 'RenameClip', id: highlight.id, title }, () => ({
    highlight: { ...highlight, title },
  }));
}

function clearHighlight(highlight: Ranged): void {
  void applyAnnotationCommand('highlight', { kind: 'DeleteClip', id: highlight.id }, () => ({ highlight: null }));
}

// The range's opening words, as the reader shows them.
function useFirstWords(highlight: Ranged | null): string {
  return useEditor((s) => {
    if (!highlight) return '';
    const from = s.wordIndex.get(highlight.startWordId);
    const to = s.wordIndex.get(highlight.endWordId);
    if (from === undefined || to === undefined) return '';
    const shown = s.words.slice(from, Math.min(to + 1, from + kNamedWords)).map((w) => w.text).join(' ');
    return to + 1 - from > kNamedWords ? `${shown}…` : shown;
  });
}

export function HighlightCard() {
  const { t } = useTranslation();
  const highlight = useAnnotations((s) => s.highlight);
  const firstWords = useFirstWords(highlight);
  const length = highlight ? Math.max(0, highlight.end - highlight.start) : 0;
  return (
    <CardFrame
      title={t('cards.highlight')}
      actions={<button type="button" onClick={highlightSelection}>{t('cards.useSelection')}</button>}
    >
      {highlight ? (
        <div className="vc-highlight" data-id={highlight.id}>
          <div className="vc-highlight-head">
            <SeekTime seconds={highlight.start} label={t('cards.seekTo', { title: highlight.title })} />
            <EditableText value={highlight.title} label={t('cards.highlightName')}
              onCommit={(title) => renameHighlight(highlight, title)} />
            <span className="vc-badge" data-badge={badgeOf(length)} aria-label={t('cards.length', { length: timeText(length) })}>
              {timeText(length)}
            </span>
          </div>
          <p className="vc-highlight-words">{firstWords}</p>
          <button type="button" onClick={() => clearHighlight(highlight)}>{t('cards.clearHighlight')}</button>
        </div>
      ) : (
        <p className="vc-card-empty">{t('cards.noHighlight')}</p>
      )}
    </CardFrame>
  );
}
