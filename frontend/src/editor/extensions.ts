// The places where other modules plug into the editor without editing it:
// the top bar's slots, the cards of the side panel, the pages beside the
// Transcript, and a body shown in place of the reader. Each register function
// gives back the function that takes the entry off again.
import type { ComponentType } from 'react';
import { create } from 'zustand';
import type { EditorState } from './store';

// ---- Top bar slots --------------------------------------------------------------

export type TopBarSlot = 'playPause' | 'projectSettings' | 'exportMenu' | 'loudness';
// The slots sit at the bar's right end. The loudness badge comes first, since it
// appears only once its measure is done: at the left end of the group, it moves
// no button that the pointer may already be on its way to.
export const kTopBarSlots: readonly TopBarSlot[] = ['loudness', 'playPause', 'projectSettings', 'exportMenu'];

// ---- View surfaces and the side panel's cards ------------------------------------

// The surfaces the View menu shows or hides, in their fixed order.
export const kSurfaces = ['videoPreview', 'clipCard', 'chapterCard'] as const;
export type SurfaceId = (typeof kSurfaces)[number];

export function isSurface(id: unknown): id is SurfaceId {
  return (kSurfaces as readonly unknown[]).includes(id);
}

export interface PanelCard {
  id: string;
  Component: ComponentType;
  // A card that belongs to a surface shows only while that surface is shown.
  surface?: SurfaceId;
  // Lower first; the surfaces' cards default to their surface's place.
  order?: number;
}

// ---- Pages ------------------------------------------------------------------------

export type PageId = 'transcript' | 'timeline' | 'audio' | 'benchmark';

export interface EditorPage {
  id: Exclude<PageId, 'transcript'>;
  Component: ComponentType;
}

// ---- A body in place of the reader -------------------------------------------------

// Given the editor's state, a component to show instead of the reader, or
// null to leave the reader (an empty project's import prompt, say).
export type BodyPick = (state: EditorState) => ComponentType | null;

interface Extensions {
  slots: Partial<Record<TopBarSlot, ComponentType>>;
  cards: PanelCard[];
  pages: EditorPage[];
  bodies: { id: string; pick: BodyPick }[];
}

export const useExtensions = create<Extensions>(() => ({ slots: {}, cards: [], pages: [], bodies: [] }));

// Fills a slot of the top bar; a later registration takes the slot over.
export function registerTopBarSlot(slot: TopBarSlot, Component: ComponentType): () => void {
  useExtensions.setState((s) => ({ slots: { ...s.slots, [slot]: Component } }));
  return () => {
    if (useExtensions.getState().slots[slot] !== Component) return;
    useExtensions.setState((s) => {
      const slots = { ...s.slots };
      delete slots[slot];
      return { slots };
    });
  };
}

// Adds a card to the side panel (replacing one of the same id).
export function registerPanelCard(card: PanelCard): () => void {
  useExtensions.setState((s) => ({ cards: [...s.cards.filter((c) => c.id !== card.id), card] }));
  return () => useExtensions.setState((s) => ({ cards: s.cards.filter((c) => c !== card) }));
}

// The card of a view surface: shown while the surface is shown.
export function registerSurfaceCard(surface: SurfaceId, Component: ComponentType): () => void {
  return registerPanelCard({ id: surface, surface, Component });
}

// Adds a tab to the page bar; without one, its tab is not shown.
export function registerEditorPage(page: EditorPage): () => void {
  useExtensions.setState((s) => ({ pages: [...s.pages.filter((p) => p.id !== page.id), page] }));
  return () => useExtensions.setState((s) => ({ pages: s.pages.filter((p) => p !== page) }));
}

// The first registered pick that gives a component is shown instead of the reader.
export function registerEditorBody(id: string, pick: BodyPick): () => void {
  const entry = { id, pick };
  useExtensions.setState((s) => ({ bodies: [...s.bodies.filter((b) => b.id !== id), entry] }));
  return () => useExtensions.setState((s) => ({ bodies: s.bodies.filter((b) => b !== entry) }));
}

// The cards to show, in order, for the surfaces shown.
export function panelCards(cards: readonly PanelCard[], shown: Readonly<Record<SurfaceId, boolean>>): PanelCard[] {
  const order = (c: PanelCard) => c.order ?? (c.surface ? kSurfaces.indexOf(c.surface) : kSurfaces.length);
  return cards.filter((c) => !c.surface || shown[c.surface]).sort((a, b) => order(a) - order(b));
}

// ---- Marks before words of the reader ------------------------------------------------

// Drawn just before a word of the reader, by the word's id (the label and keep
// button of a repeated take).
export const useWordMarks = create<{ marks: ReadonlyMap<number, ComponentType> }>(() => ({ marks: new Map() }));

export function setWordMarks(marks: ReadonlyMap<number, ComponentType>): void {
  useWordMarks.setState({ marks });
}

// For tests: no extensions.
export function resetExtensions(): void {
  useExtensions.setState({ slots: {}, cards: [], pages: [], bodies: [] });
}
