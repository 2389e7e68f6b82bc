// One project card: its preview 16:9, its name, its opening words, its
// duration and when it last changed, drawn plainly in each of its states.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { type Tile, drawTile } from '../bridge/tiles';
import { formatDuration } from '../i18n/format';
import { type Card, type CardState, cardTime } from './cards';
import { relativeTime } from './relativeTime';

export interface CardViewProps {
  card: Card;
  index: number;
  state: CardState;
  tile: Tile | null;
  tabbable: boolean;
  onFocus: () => void;
  onOpen: (path: string) => void;
}

const kPreviewWidth = 258;
const kPreviewHeight = 146;

function Preview({ state, tile }: { state: CardState; tile: Tile | null }) {
  const { t } = useTranslation();
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (canvas.current && tile) drawTile(canvas.current, tile);
  }, [tile]);
  if (state === 'ready' && tile) {
    return <canvas ref={canvas} className="vc-card-preview" width={kPreviewWidth} height={kPreviewHeight} />;
  }
  const note = state === 'unavailable' ? t('launcher.fileNotFound') : state === 'degraded' ? t('launcher.previewUnavailable') : null;
  return (
    <div className="vc-card-preview vc-card-placeholder" data-state={state}>
      {note}
    </div>
  );
}

export function CardView({ card, index, state, tile, tabbable, onFocus, onOpen }: CardViewProps) {
  const opens = state !== 'unavailable';
  const peek = card.peek && 'peek' in card.peek ? card.peek.peek : null;
  const time = cardTime(card);
  const open = () => {
    if (opens) onOpen(card.entry.path);
  };
  return (
    <div
      role="gridcell"
      className="vc-card"
      data-state={state}
      data-index={index}
      data-path={card.entry.path}
      tabIndex={tabbable ? 0 : -1}
      aria-disabled={!opens}
      aria-label={card.entry.name}
      onFocus={onFocus}
      onDoubleClick={open}
      onKeyDown={(event) => {
        if (event.key === 'Enter') open();
      }}
    >
      <Preview state={state} tile={tile} />
      <div className="vc-card-name">{card.entry.name}</div>
      <div className="vc-card-words">{peek?.opening_words ?? ''}</div>
      <div className="vc-card-facts">
        <span className="vc-timecode">
          {peek?.output_duration_micros != null ? formatDuration(peek.output_duration_micros) : ''}
        </span>
        <span>{time !== null ? relativeTime(time) : ''}</span>
      </div>
    </div>
  );
}
