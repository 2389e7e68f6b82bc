// The cards' part of the main window: the side panel's annotation cards, the
// Annotate keys while the editor shows, and the reads that keep the cards
// current (a transcript loaded, a project opened, every stateChanged).
import type { ComponentType } from 'react';
import { type ActionHandler, type ActionId, registerAction } from '../../app/actions';
import { useProject } from '../../app/project';
import { type ShortcutRow, registerShortcutRows } from '../../app/shortcuts';
import { subscribe } from '../../bridge/events';
import { type Flags, flags as builtFlags } from '../../flags';
import { i18n } from '../../i18n';
import { registerPanelCard, registerSurfaceCard } from '../extensions';
import { onTranscriptLoaded } from '../store';
import { rereadAnnotations, resetAnnotations } from './annotations';
import { ChaptersCard, markStep, resetChapterDraft, startChapter } from './ChaptersCard';
import { HighlightCard, highlightSelection } from './HighlightCard';
import { LabelsCard, readEmbeddedMarks, resetLabelsCard, startLabel } from './LabelsCard';
import { StandingTextCard, readStandingText, resetStandingTexts } from './StandingTextCard';

export const kAnnotateRows: readonly ShortcutRow[] = [
  { group: 'Annotate', action: 'add-chapter', keys: ['Mod+Shift+m'], flag: null },
  { group: 'Annotate', action: 'mark-step', keys: ['m'], flag: 'VITE_VELLUMCAST_TUTORIAL_STEPS' },
  { group: 'Annotate', action: 'mark-highlight', keys: ['Mod+Shift+k'], flag: 'VITE_VELLUMCAST_CLIPS' },
  { group: 'Annotate', action: 'add-label', keys: ['Mod+Shift+l'], flag: null },
];

const kAnnotateActions: [ActionId, ActionHandler][] = [
  ['add-chapter', startChapter],
  ['mark-step', markStep],
  ['mark-highlight', highlightSelection],
  ['add-label', startLabel],
];

function DescriptionCard() {
  return <StandingTextCard kind="description" title={i18n.t('cards.description')} label={i18n.t('cards.descriptionLabel')} />;
}

// The standing texts the flags show, each with its card.
function standingCards(flags: Flags): { kind: string; id: string; Component: ComponentType; order: number }[] {
  return flags.VITE_VELLUMCAST_TUTORIAL_STEPS ? [{ kind: 'description', id: 'description', Component: DescriptionCard, order: 20 }] : [];
}

export function startCards(flags: Flags = builtFlags): () => void {
  const standing = standingCards(flags);
  const stops = [
    registerSurfaceCard('chapterCard', ChaptersCard),
    ...(flags.VITE_VELLUMCAST_CLIPS ? [registerSurfaceCard('clipCard', HighlightCard)] : []),
    registerPanelCard({ id: 'labels', Component: LabelsCard, order: 10 }),
    ...standing.map(({ id, Component, order }) => registerPanelCard({ id, Component, order })),
    onTranscriptLoaded(() => {
      void rereadAnnotations();
      void readEmbeddedMarks();
    }),
    subscribe((event) => {
      if (event.event === 'stateChanged') void rereadAnnotations();
    }),
  ];
  // The Annotate keys act only while the editor shows.
  let keys: (() => void)[] = [];
  let session: number | null = null;
  const follow = () => {
    const state = useProject.getState();
    const editing = state.screen === 'editor' && state.project !== null;
    if (editing && keys.length === 0) {
      const enabled = kAnnotateRows.filter((row) => row.flag === null || flags[row.flag]);
      keys = [registerShortcutRows(enabled), ...kAnnotateActions
        .filter(([id]) => enabled.some((row) => row.action === id))
        .map(([id, handler]) => registerAction(id, handler))];
    }
    if (!editing) {
      keys.forEach((stop) => stop());
      keys = [];
    }
    if (state.session === session) return;
    session = state.session;
    resetAnnotations();
    resetChapterDraft();
    resetLabelsCard();
    resetStandingTexts();
    if (state.project) standing.forEach(({ kind }) => void readStandingText(kind));
  };
  const unsubscribe = useProject.subscribe(follow);
  follow();
  return () => {
    unsubscribe();
    [...stops, ...keys].forEach((stop) => stop());
  };
}
