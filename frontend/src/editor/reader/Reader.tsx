// The transcript reader: the words in paragraphs, virtualised by paragraph
// with measured heights. The caret and the selection live in the editor's
// store; a click places the caret, Shift+click extends and a drag selects.
// The browser's own text selection is off here. In correction mode a
// double-click, or Enter, opens the word's inline field.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { hasAction } from '../../app/actions';
import { recognisedText, useHistory } from '../../edit/history';
import { flags } from '../../flags';
import { observeLaidOutRect } from '../../ui/laidOutRect';
import { formatDuration } from '../../i18n/format';
import { useWordMarks } from '../extensions';
import { type Word, selectionOf, useEditor } from '../store';
import { extendTo, move, placeCaret } from './caret';
import { startCorrecting, useCorrection } from './correction';
import { CorrectionField } from './CorrectionField';
import { useReaderLook } from './look';
import { type Paragraph, paragraphAt } from './paragraphs';
import { wordAtPlayhead } from './playhead';

const kFallbackRect = { width: 800, height: 600 };
const kEstimatePx = 120;

// The caret, the selection and the playhead word as they fall in one
// paragraph: -1 where they fall outside it.
function useMarks(p: Paragraph): [number, number, number, number] {
  return useEditor(
    useShallow((s) => {
      const sel = selectionOf(s);
      const inside = (i: number | null) => (i !== null && i >= p.start && i < p.end ? i : -1);
      const from = sel && sel.to >= p.start && sel.from < p.end ? Math.max(sel.from, p.start) : -1;
      const to = sel && from >= 0 ? Math.min(sel.to, p.end - 1) : -1;
      const playing = s.playhead === null ? -1 : inside(wordAtPlayhead(s.words, s.playhead));
      return [inside(s.caret), from, to, playing] as [number, number, number, number];
    }),
  );
}

// The first word that plays, else the first word.
function outputStart(words: readonly Word[]): number | null {
  const word = words.find((w) => w.status !== 'cut') ?? words[0];
  if (!word?.output) return null;
  return (word.output.start.num / word.output.start.den) * 1_000_000;
}

const ParagraphView = memo(function ParagraphView({ paragraph, index }: { paragraph: Paragraph; index: number }) {
  const { t } = useTranslation();
  const words = useEditor(useShallow((s) => s.words.slice(paragraph.start, paragraph.end)));
  const speaker = useEditor((s) => (paragraph.speakerId === null ? null : s.speakers.get(paragraph.speakerId)?.label ?? null));
  const [caret, from, to, playing] = useMarks(paragraph);
  const corrections = useHistory((s) => s.corrections);
  const editing = useCorrection((s) => s.editing);
  const start = flags.VITE_VELLUMCAST_OUTPUT_TIMECODES ? outputStart(words) : null;
  const marks = useWordMarks((s) => s.marks);
  return (
    <div className="vc-paragraph" data-paragraph={index}>
      <div className="vc-paragraph-head">
        {speaker !== null && <span className="vc-speaker">{speaker}</span>}
        {start !== null && <span className="vc-timecode vc-paragraph-time">{formatDuration(start)}</span>}
      </div>
      <p className="vc-paragraph-text">
        {words.map((word, k) => {
          const i = paragraph.start + k;
          const corrected = corrections.has(word.id);
          const recognised = corrected ? recognisedText(word.id) : null;
          const Mark = marks.get(word.id);
          // A space between the words, where the lines may break.
          return [
            k > 0 ? ' ' : null,
            Mark ? <Mark key={`mark-${word.id}`} /> : null,
            <span
              key={word.id}
              className="vc-word"
              data-index={i}
              data-word-id={word.id}
              data-status={word.status}
              data-cut-kind={word.cutKind}
              data-filler={word.filler || undefined}
              data-caret={i === caret || undefined}
              data-selected={(from >= 0 && i >= from && i <= to) || undefined}
              data-playhead={i === playing || undefined}
              data-corrected={corrected || undefined}
              title={recognised === null ? undefined : t('corrections.recognised', { text: recognised })}
            >
              {i === editing ? <CorrectionField word={word} index={i} /> : word.text}
            </span>,
          ];
        })}
      </p>
    </div>
  );
});

const isField = (target: EventTarget | null) => target instanceof Element && target.closest('.vc-correction-field') !== null;

function indexOfTarget(target: EventTarget | null): number | null {
  const word = target instanceof Element ? target.closest<HTMLElement>('.vc-word') : null;
  const index = word?.dataset.index;
  return index === undefined ? null : Number(index);
}

export const Reader = memo(function Reader() {
  const { t } = useTranslation();
  const paragraphs = useEditor((s) => s.paragraphs);
  const { layout, fillerStyle } = useReaderLook();
  const scroller = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const mode = useCorrection((s) => s.mode);

  const virtualizer = useVirtualizer({
    count: paragraphs.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => kEstimatePx,
    overscan: 4,
    initialRect: kFallbackRect,
    observeElementRect: observeLaidOutRect(kFallbackRect),
  });

  // The caret (the selection's moving end) scrolls into view.
  const caret = useEditor((s) => s.caret);
  useEffect(() => {
    if (caret === null || paragraphs.length === 0) return;
    virtualizer.scrollToIndex(paragraphAt(paragraphs, caret), { align: 'auto' });
  }, [caret, paragraphs, virtualizer]);

  // The word under the playhead stays in view as the playhead moves.
  const playheadParagraph = useEditor((s) => {
    const i = wordAtPlayhead(s.words, s.playhead);
    return i < 0 ? -1 : paragraphAt(s.paragraphs, i);
  });
  useEffect(() => {
    if (playheadParagraph >= 0) virtualizer.scrollToIndex(playheadParagraph, { align: 'auto' });
  }, [playheadParagraph, virtualizer]);

  const onMouseDown = useCallback((event: React.MouseEvent) => {
    if (event.button !== 0 || isField(event.target)) return;
    const i = indexOfTarget(event.target);
    if (i === null) return;
    event.preventDefault();
    scroller.current?.focus({ preventScroll: true });
    dragging.current = true;
    move((s) => (event.shiftKey ? extendTo(s, i) : placeCaret(s, i)));
  }, []);

  const onMouseOver = useCallback((event: React.MouseEvent) => {
    if (!dragging.current || (event.buttons & 1) === 0) return;
    const i = indexOfTarget(event.target);
    if (i !== null) move((s) => (s.caret === i ? s : extendTo(s, i)));
  }, []);

  useEffect(() => {
    const up = () => (dragging.current = false);
    window.addEventListener('mouseup', up);
    return () => window.removeEventListener('mouseup', up);
  }, []);

  // Space belongs to playback, never to scrolling the reader; while the
  // play-pause shortcut is there, it takes the key (and prevents the scroll).
  const onKeyDown = useCallback((event: React.KeyboardEvent) => {
    if (event.key === ' ' && !hasAction('play-pause')) event.preventDefault();
    // In correction mode Enter opens the field on the word at the caret.
    const { caret: at } = useEditor.getState();
    if (event.key === 'Enter' && !event.ctrlKey && !event.altKey && !event.metaKey && at !== null && mode === 'correct') {
      event.preventDefault();
      startCorrecting(at);
    }
  }, [mode]);

  const onDoubleClick = useCallback((event: React.MouseEvent) => {
    const i = indexOfTarget(event.target);
    if (i !== null && !isField(event.target)) startCorrecting(i);
  }, []);

  return (
    <div
      ref={scroller}
      className="vc-reader"
      data-layout={layout}
      data-filler-style={fillerStyle}
      data-mode={mode}
      role="document"
      aria-label={t('editor.reader')}
      tabIndex={0}
      onMouseDown={onMouseDown}
      onMouseOver={onMouseOver}
      onKeyDown={onKeyDown}
      onDoubleClick={onDoubleClick}
    >
      <div className="vc-reader-body" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const paragraph = paragraphs[item.index];
          if (!paragraph) return null;
          return (
            <div
              key={item.key}
              ref={virtualizer.measureElement}
              data-index={item.index}
              className="vc-reader-row"
              style={{ transform: `translateY(${item.start}px)` }}
            >
              <ParagraphView paragraph={paragraph} index={item.index} />
            </div>
          );
        })}
      </div>
    </div>
  );
});
