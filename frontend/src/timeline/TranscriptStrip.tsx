// The transcript under the tracks, following the playhead: the kept words
// around it in one line, the word under it highlighted and kept in view. A
// click on a word seeks there.
import { useEffect, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { seconds } from '../editor/records';
import { type Word, useEditor } from '../editor/store';
import { seek } from '../playback/player';

// Words drawn on each side of the playhead's word.
const kAround = 40;

// The index among `kept` of the last word starting at or before t.
export function wordAt(kept: readonly Word[], t: number): number {
  let lo = 0;
  let hi = kept.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (seconds(kept[mid]!.output!.start) <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

export function TranscriptStrip() {
  const { t } = useTranslation();
  const words = useEditor((s) => s.words);
  const playhead = useEditor((s) => s.playhead);
  // In programme order, which a reordered timeline makes differ from the transcript's.
  const kept = useMemo(
    () => words.filter((w) => w.status !== 'cut' && w.output !== null).sort((a, b) => seconds(a.output!.start) - seconds(b.output!.start)),
    [words],
  );
  const at = playhead === null ? -1 : wordAt(kept, playhead);
  const current = at >= 0 && playhead !== null && playhead < seconds(kept[at]!.output!.end) ? at : -1;
  const centre = Math.max(0, at);
  const shown = kept.slice(Math.max(0, centre - kAround), centre + kAround);
  const stripRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    stripRef.current?.querySelector('[data-current]')?.scrollIntoView?.({ block: 'nearest', inline: 'center' });
  }, [current, shown[0]?.id]);
  return (
    <div ref={stripRef} className="vc-timeline-strip" aria-label={t('timeline.transcript')}>
      {shown.map((w) => (
        <button
          type="button"
          key={w.id}
          className="vc-timeline-word"
          data-current={w === kept[current] ? '' : undefined}
          onClick={() => void seek(seconds(w.output!.start))}
        >
          {w.text}
        </button>
      ))}
    </div>
  );
}
