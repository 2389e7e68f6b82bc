// The video card's scrub bar: dragging or the keyboard moves the playhead
// through the scrubber (one seek in flight, the newest position last).
import { type KeyboardEvent, type PointerEvent, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { scrubTo } from '../playback/scrub';
import { formatTimecode, usePlayback } from '../playback/store';

// Key → the new position, from the current one and the programme's length.
const kKeySteps: Record<string, (position: number, duration: number, shift: boolean) => number> = {
  ArrowLeft: (position, _, shift) => position - (shift ? 10 : 1),
  ArrowRight: (position, _, shift) => position + (shift ? 10 : 1),
  Home: () => 0,
  End: (_, duration) => duration,
};

export function ScrubBar() {
  const { t } = useTranslation();
  const position = usePlayback((s) => s.position);
  const duration = usePlayback((s) => s.duration);
  const track = useRef<HTMLDivElement>(null);

  const scrubAt = (clientX: number) => {
    const box = track.current?.getBoundingClientRect();
    if (!box || box.width <= 0) return;
    scrubTo((Math.min(Math.max(clientX - box.left, 0), box.width) / box.width) * duration);
  };
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    event.currentTarget.setPointerCapture?.(event.pointerId);
    scrubAt(event.clientX);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (event.buttons & 1) scrubAt(event.clientX);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = kKeySteps[event.key];
    if (!step || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    // The reader's caret keys are not meant while the scrub bar has the focus.
    event.stopPropagation();
    const now = usePlayback.getState();
    scrubTo(step(now.position, now.duration, event.shiftKey));
  };

  const fraction = duration > 0 ? Math.min(position / duration, 1) : 0;
  return (
    <div
      ref={track}
      className="vc-scrub"
      role="slider"
      tabIndex={0}
      aria-label={t('playback.scrub')}
      aria-valuemin={0}
      aria-valuemax={duration}
      aria-valuenow={position}
      aria-valuetext={formatTimecode(position)}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onKeyDown={onKeyDown}
    >
      <div className="vc-scrub-fill" style={{ width: `${fraction * 100}%` }} />
      <div className="vc-scrub-thumb" style={{ left: `${fraction * 100}%` }} />
    </div>
  );
}
