// The editor's frame: the page bar (Transcript, and the Timeline and Audio
// pages once their modules register them), the page, and the resizable side
// panel with its cards. The top bar's slots are drawn by TopBarSlots, inside
// the window's top bar.
import { Tabs } from 'radix-ui';
import { type ComponentType, useCallback, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { formatNumber } from '../i18n/format';
import { type PageId, kTopBarSlots, panelCards, useExtensions } from './extensions';
import {
  clampPanelWidth, kPanelKeyStepPx, kPanelMaxPx, kPanelMinPx, setPage, setPanelWidth, useFrame,
} from './frame';
import { Reader } from './reader/Reader';
import { useEditor } from './store';

export function TopBarSlots() {
  const slots = useExtensions((s) => s.slots);
  return (
    <div className="vc-topbar-slots">
      {kTopBarSlots.map((slot) => {
        const Slot = slots[slot];
        return (
          <div key={slot} className="vc-topbar-slot" data-slot={slot}>
            {Slot && <Slot />}
          </div>
        );
      })}
    </div>
  );
}

// Words that play, and words struck or cut in part or whole.
export function useWordCounts(): [number, number] {
  return useEditor(
    useShallow((s) => {
      let kept = 0;
      for (const w of s.words) if (w.status === 'kept') kept++;
      return [kept, s.words.length - kept] as [number, number];
    }),
  );
}

function Counts() {
  const { t } = useTranslation();
  const [kept, cut] = useWordCounts();
  return (
    <span className="vc-counts" aria-live="polite">
      {t('editor.counts', { kept: formatNumber(kept), cut: formatNumber(cut) })}
    </span>
  );
}

// The body of the Transcript page: a registered body in place of the reader
// when one asks for it (an empty project's import prompt), else the reader.
function TranscriptBody() {
  const { t } = useTranslation();
  const bodies = useExtensions((s) => s.bodies);
  const state = useEditor();
  const Stand = useMemo(() => {
    for (const body of bodies) {
      const picked = body.pick(state);
      if (picked) return picked;
    }
    return null;
  }, [bodies, state]);
  if (Stand) return <Stand />;
  if (state.load === 'ready') return <Reader />;
  const text =
    state.load === 'failed'
      ? t('editor.loadFailed', { message: state.loadError ?? '' })
      : state.load === 'empty'
        ? t('editor.noTranscript')
        : t('app.opening');
  return (
    <div className="vc-reader-empty" aria-busy={state.load === 'loading' || state.load === 'idle'}>
      <p>{text}</p>
    </div>
  );
}

function Splitter() {
  const { t } = useTranslation();
  const width = useFrame((s) => s.panelWidth);
  const start = useRef<{ x: number; width: number } | null>(null);
  const onPointerDown = useCallback((event: React.PointerEvent<HTMLDivElement>) => {
    start.current = { x: event.clientX, width: useFrame.getState().panelWidth };
    event.currentTarget.setPointerCapture?.(event.pointerId);
    event.preventDefault();
  }, []);
  const onPointerMove = useCallback((event: React.PointerEvent) => {
    // The panel is on the right: dragging its edge left widens it.
    if (start.current) setPanelWidth(start.current.width + (start.current.x - event.clientX));
  }, []);
  const onPointerUp = useCallback(() => (start.current = null), []);
  const onKeyDown = useCallback((event: React.KeyboardEvent) => {
    const now = useFrame.getState().panelWidth;
    const step = event.shiftKey ? kPanelKeyStepPx * 4 : kPanelKeyStepPx;
    const next =
      event.key === 'ArrowLeft' ? now + step
        : event.key === 'ArrowRight' ? now - step
          : event.key === 'Home' ? kPanelMinPx
            : event.key === 'End' ? kPanelMaxPx
              : null;
    if (next === null) return;
    // The splitter's keys are its own, not the reader's.
    event.preventDefault();
    event.stopPropagation();
    event.nativeEvent.stopImmediatePropagation();
    setPanelWidth(clampPanelWidth(next));
  }, []);
  return (
    <div
      className="vc-splitter"
      role="separator"
      aria-orientation="vertical"
      aria-label={t('editor.resizePanel')}
      aria-valuemin={kPanelMinPx}
      aria-valuemax={kPanelMaxPx}
      aria-valuenow={width}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onKeyDown={onKeyDown}
    />
  );
}

function SidePanel() {
  const { t } = useTranslation();
  const width = useFrame((s) => s.panelWidth);
  const surfaces = useFrame((s) => s.surfaces);
  const cards = useExtensions((s) => s.cards);
  const shown = panelCards(cards, surfaces);
  return (
    <aside className="vc-side-panel" style={{ width }} aria-label={t('editor.sidePanel')}>
      {shown.map(({ id, Component }) => (
        <section key={id} className="vc-panel-card" data-card={id}>
          <Component />
        </section>
      ))}
    </aside>
  );
}

export function Editor({ name }: { name: string }) {
  const { t } = useTranslation();
  const page = useFrame((s) => s.page);
  const pages = useExtensions((s) => s.pages);
  const current: PageId = page === 'transcript' || pages.some((p) => p.id === page) ? page : 'transcript';
  const tabs: { id: PageId; Component: ComponentType | null }[] = [
    { id: 'transcript', Component: null },
    ...(['timeline', 'audio', 'benchmark'] as const).flatMap((id) => {
      const found = pages.find((p) => p.id === id);
      return found ? [{ id, Component: found.Component }] : [];
    }),
  ];
  return (
    <main className="vc-editor" aria-label={name}>
      <h1 className="vc-visually-hidden">{name}</h1>
      <Tabs.Root className="vc-editor-main" value={current} onValueChange={(v) => setPage(v as PageId)} activationMode="automatic">
        <div className="vc-page-bar">
          <Tabs.List className="vc-tabs" aria-label={t('editor.pages')}>
            {tabs.map((tab) => (
              <Tabs.Trigger key={tab.id} className="vc-tab" value={tab.id}>
                {t(`editor.page_${tab.id}`)}
              </Tabs.Trigger>
            ))}
          </Tabs.List>
          <Counts />
        </div>
        {tabs.map(({ id, Component }) => (
          <Tabs.Content key={id} className="vc-page" value={id}>
            {Component ? <Component /> : <TranscriptBody />}
          </Tabs.Content>
        ))}
      </Tabs.Root>
      <Splitter />
      <SidePanel />
    </main>
  );
}
