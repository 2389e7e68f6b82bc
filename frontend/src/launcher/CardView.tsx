// One project card: its preview 16:9, its name, its opening words, its
// duration and when it last changed, drawn plainly in each of its states.
import { memo, useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { type Tile, drawTile } from '../bridge/tiles';
import { formatDuration } from '../i18n/format';
import { type CardState, type LauncherEntry, type PeekOutcome, cardTime } from './cards';
import { relativeTime } from './relativeTime';

// Each prop stays the same object while its card does not change, so that a
// batch of peeks redraws only the cards it touched.
export interface CardViewProps {
  entry: LauncherEntry;
  peek: PeekOutcome | undefined;
  index: number;
  state: CardState;
  tile: Tile | null;
  tabbable: boolean;
  onFocusIndex: (index: number) => void;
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

export const CardView = memo(function CardView(props: CardViewProps) {
  const { entry, index, state, tile, tabbable, onFocusIndex, onOpen } = props;
  const opens = state !== 'unavailable';
  const peek = props.peek && 'peek' in props.peek ? props.peek.peek : null;
  const time = cardTime({ entry, peek: props.peek });
  const open = () => {
    if (opens) onOpen(entry.path);
  };
  return (
    <div
      role="gridcell"
      className="vc-card"
      data-state={state}
      data-index={index}
      data-path={entry.path}
      tabIndex={tabbable ? 0 : -1}
      aria-disabled={!opens}
      aria-label={entry.name}
      onFocus={() => onFocusIndex(index)}
      onDoubleClick={open}
      onKeyDown={(event) => {
        if (event.key === 'Enter') open();
      }}
    >
      <Preview state={state} tile={tile} />
      <div className="vc-card-name">{entry.name}</div>
      <div className="vc-card-words">{peek?.opening_words ?? ''}</div>
      <div className="vc-card-facts">
        <span className="vc-timecode">
          {peek?.output_duration_micros != null ? formatDuration(peek.output_duration_micros) : ''}
        </span>
        <span>{time !== null ? relativeTime(time) : ''}</span>
      </div>
    </div>
  );
});
