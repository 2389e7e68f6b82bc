// The launcher: "Projects", last edited first. A header with New project,
// Open project… and the reopen switch, then a grid of cards, virtualised so
// that a large library paints as fast as a small one.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getAppState, setReopenLastSession } from '../bridge/shell';
import { observeLaidOutRect } from '../ui/laidOutRect';
import { Switch } from '../ui/Switch';
import { showToast } from '../ui/Toast';
import { type Card, cardState, frameKey, orderCards } from './cards';
import { CardView } from './CardView';
import { FramesClient, useFrames } from './frames';
import { refreshListing, stopListing, useListing } from './listing';

export interface LauncherProps {
  onNew: () => void;
  onOpenFile: () => void;
  onOpen: (path: string) => void;
}

const kMinCardWidth = 240;
const kGap = 20;
const kTextHeight = 112; // name, two lines of words, duration and time
// A scroll area not laid out yet (hidden, or a test's document) counts as this.
const kFallbackRect = { width: 1024, height: 720 };

export function columnsFor(width: number): number {
  return Math.max(1, Math.floor((width + kGap) / (kMinCardWidth + kGap)));
}

function useReopenSwitch(): [boolean, (on: boolean) => void] {
  const { t } = useTranslation();
  const [on, setOn] = useState(false);
  useEffect(() => {
    getAppState().then((state) => setOn(state.reopenLastSession), () => undefined);
  }, []);
  const change = useCallback(
    (next: boolean) => {
      setOn(next);
      setReopenLastSession(next).catch((error: unknown) => {
        setOn(!next);
        showToast(t('launcher.switchFailed', { message: String(error) }), 'error');
      });
    },
    [t],
  );
  return [on, change];
}

export function Launcher({ onNew, onOpen, onOpenFile }: LauncherProps) {
  const { t } = useTranslation();
  const listing = useListing();
  const frames = useFrames((s) => s.frames);
  const [reopen, setReopen] = useReopenSwitch();
  const cards = useMemo(() => orderCards(listing.entries, listing.peeks), [listing.entries, listing.peeks]);

  useEffect(() => {
    void refreshListing();
    return stopListing;
  }, []);
  const listed = listing.status === 'listed';
  useEffect(() => {
    if (!listed) return;
    // Two frames on, the grid's first frame has been painted.
    requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('vc:launcher-painted')));
  }, [listed, listing.requestId]);

  return (
    <main className="vc-launcher" aria-busy={listing.status === 'listing' && cards.length === 0}>
      <header className="vc-launcher-header">
        <h1>{t('launcher.title')}</h1>
        <div className="vc-launcher-actions">
          <button type="button" className="vc-primary" onClick={onNew}>
            {t('launcher.newProject')}
          </button>
          <button type="button" onClick={onOpenFile}>
            {t('launcher.openProject')}
          </button>
          <Switch label={t('launcher.reopenSwitch')} checked={reopen} onCheckedChange={setReopen} />
        </div>
      </header>
      {listing.status === 'failed' && (
        <p className="vc-launcher-note" role="alert">
          {t('launcher.listFailed', { message: listing.error })}
        </p>
      )}
      {listing.status === 'listed' && cards.length === 0 && (
        <div className="vc-launcher-note">
          <p>{t('launcher.empty')}</p>
          <p>{t('launcher.emptyHint')}</p>
        </div>
      )}
      <CardGrid cards={cards} frames={frames} onOpen={onOpen} />
    </main>
  );
}

interface GridProps {
  cards: Card[];
  frames: ReturnType<typeof useFrames.getState>['frames'];
  onOpen: (path: string) => void;
}

function CardGrid({ cards, frames, onOpen }: GridProps) {
  const { t } = useTranslation();
  const scroller = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(kFallbackRect.width);
  const [focused, setFocused] = useState(0);
  const client = useMemo(() => new FramesClient(), []);
  const columns = columnsFor(width);
  const cardWidth = (width - kGap * (columns - 1)) / columns;
  const rowHeight = Math.round((cardWidth * 9) / 16 + kTextHeight + kGap);
  const rows = Math.ceil(cards.length / columns);

  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 2,
    initialRect: kFallbackRect,
    observeElementRect: observeLaidOutRect(kFallbackRect, (rect) => setWidth(rect.width)),
  });
  useEffect(() => virtualizer.measure(), [rowHeight, virtualizer]);
  const items = virtualizer.getVirtualItems();
  const first = (items[0]?.index ?? 0) * columns;
  const last = ((items[items.length - 1]?.index ?? -1) + 1) * columns;

  // The frames of the cards in view, each asked once.
  const visible = cards.slice(first, last);
  const wantedKey = visible.map((card) => card.entry.path + (card.peek ? '+' : '')).join('\n');
  useEffect(() => {
    client.want(
      visible.flatMap((card) => (card.peek && 'peek' in card.peek && card.peek.peek.frame ? [card.peek.peek.frame] : [])),
    );
  }, [client, wantedKey]); // the key stands for the visible cards and their peeks

  // The focused card is brought into view and given the keyboard.
  const focusCard = (index: number) => {
    const target = Math.min(Math.max(index, 0), cards.length - 1);
    setFocused(target);
    virtualizer.scrollToIndex(Math.floor(target / columns));
    requestAnimationFrame(() => {
      scroller.current?.querySelector<HTMLElement>(`[data-index="${target}"]`)?.focus();
    });
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    const index = Number((event.target as HTMLElement).dataset.index);
    if (Number.isNaN(index)) return;
    const moves: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns };
    const move = moves[event.key];
    if (move !== undefined) {
      event.preventDefault();
      focusCard(index + move);
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      focusCard(event.key === 'Home' ? 0 : cards.length - 1);
    }
  };

  return (
    <div ref={scroller} className="vc-launcher-scroll">
      <div
        role="grid"
        aria-label={t('launcher.title')}
        aria-rowcount={rows}
        className="vc-card-grid"
        style={{ height: virtualizer.getTotalSize() }}
        onKeyDown={onKeyDown}
      >
        {items.map((row) => (
          <div
            key={row.key}
            role="row"
            aria-rowindex={row.index + 1}
            className="vc-card-row"
            style={{ transform: `translateY(${row.start}px)`, gridTemplateColumns: `repeat(${columns}, 1fr)`, gap: kGap }}
          >
            {cards.slice(row.index * columns, (row.index + 1) * columns).map((card, column) => {
              const index = row.index * columns + column;
              const frameRef = card.peek && 'peek' in card.peek ? card.peek.peek.frame : null;
              const tile = frameRef ? frames.get(frameKey(frameRef)) : undefined;
              const frame = tile === undefined ? 'loading' : tile === null ? 'missing' : 'drawn';
              return (
                <CardView
                  key={card.entry.path}
                  entry={card.entry}
                  peek={card.peek}
                  index={index}
                  state={cardState(card.entry.available, card.peek, frame)}
                  tile={tile ?? null}
                  tabbable={index === Math.min(focused, cards.length - 1)}
                  onFocusIndex={setFocused}
                  onOpen={onOpen}
                />
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
