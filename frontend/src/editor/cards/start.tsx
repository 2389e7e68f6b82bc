// The cards' part of the main window: the side panel's annotation and
// clean-up cards, the Annotate keys while the editor shows, and the reads that
// keep the cards current (a transcript loaded, a project opened, every
// stateChanged).
import type { ComponentType } from 'react';
import { type ActionHandler, type ActionId, registerAction } from '../../app/actions';
import { useProject } from '../../app/project';
import { type ShortcutRow, registerShortcutRows } from '../../app/shortcuts';
import { subscribe } from '../../bridge/events';
import { type FlagName, type Flags, flags as builtFlags } from '../../flags';
import { i18n } from '../../i18n';
import { registerPanelCard, registerSurfaceCard } from '../extensions';
import { onTranscriptLoaded } from '../store';
import { rereadAnnotations, resetAnnotations } from './annotations';
import { ChaptersCard, markStep, resetChapterDraft, startChapter } from './ChaptersCard';
import { HighlightCard, highlightSelection } from './HighlightCard';
import { LabelsCard, readEmbeddedMarks, resetLabelsCard, startLabel } from './LabelsCard';
import { DisclosureCard, checkDisclosure, readDisclosurePhrases, resetDisclosure } from './DisclosureCard';
import { FillersCard } from './FillersCard';
import { ReactionsCard, followScanProgress, resetReactions } from './ReactionsCard';
import { SilencesCard } from './SilencesCard';
import { SpeakersCard } from './SpeakersCard';
import { StandingTextCard, readStandingText, resetStandingTexts } from './StandingTextCard';
import { TakesCard, resetTakes, showTakesInline } from './TakesCard';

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

function ContextCard() {
  return <StandingTextCard kind="context" title={i18n.t('cards.context')} label={i18n.t('cards.contextLabel')} />;
}

interface CardEntry {
  id: string;
  Component: ComponentType;
  // The flag that shows it, if any.
  flag?: FlagName;
  // A standing text it reads when the project opens.
  standing?: string;
}

// The cards without a surface, in the side panel's order.
const kPanelCards: readonly CardEntry[] = [
  { id: 'labels', Component: LabelsCard },
  { id: 'reactions', Component: ReactionsCard },
  { id: 'takes', Component: TakesCard },
  { id: 'fillers', Component: FillersCard },
  { id: 'silences', Component: SilencesCard },
  { id: 'speakers', Component: SpeakersCard },
  { id: 'description', Component: DescriptionCard, flag: 'VITE_VELLUMCAST_TUTORIAL_STEPS', standing: 'description' },
  { id: 'disclosure', Component: DisclosureCard, flag: 'VITE_VELLUMCAST_DISCLOSURE' },
  { id: 'context', Component: ContextCard, flag: 'VITE_VELLUMCAST_CONTEXT_CARD', standing: 'context' },
];
// Orders from here on leave room for other modules' cards between them.
const kFirstOrder = 10;

export function startCards(flags: Flags = builtFlags): () => void {
  const shown = kPanelCards.filter((card) => !card.flag || flags[card.flag]);
  const disclosure = shown.some((card) => card.id === 'disclosure');
  const stops = [
    registerSurfaceCard('chapterCard', ChaptersCard),
    ...(flags.VITE_VELLUMCAST_TAKES_INLINE ? [showTakesInline()] : []),
    ...(flags.VITE_VELLUMCAST_CLIPS ? [registerSurfaceCard('clipCard', HighlightCard)] : []),
    ...shown.map(({ id, Component }) =>
      registerPanelCard({ id, Component, order: kFirstOrder * (kPanelCards.findIndex((c) => c.id === id) + 1) })),
    onTranscriptLoaded(() => {
      void rereadAnnotations();
      void readEmbeddedMarks();
      if (disclosure) void checkDisclosure();
    }),
    subscribe((event) => {
      if (event.event === 'scanProgress') followScanProgress(event);
      if (event.event !== 'stateChanged') return;
      void rereadAnnotations();
      if (disclosure) void checkDisclosure();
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
    resetReactions();
    resetTakes();
    resetDisclosure();
    if (!state.project) return;
    shown.forEach(({ standing }) => standing && void readStandingText(standing));
    if (disclosure) void readDisclosurePhrases();
  };
  const unsubscribe = useProject.subscribe(follow);
  follow();
  return () => {
    unsubscribe();
    [...stops, ...keys].forEach((stop) => stop());
  };
}
