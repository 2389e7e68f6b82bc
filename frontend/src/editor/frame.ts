// The editor frame's own state, kept for the session: the page shown, the
// side panel's width and which view surfaces show. The View menu's check
// items follow the surfaces through sync_view_menu.
import { create } from 'zustand';
import { syncViewMenu } from '../bridge/shell';
import { type PageId, type SurfaceId, isSurface, kSurfaces } from './extensions';

export const kPanelMinPx = 280;
export const kPanelMaxPx = 560;
export const kPanelDefaultPx = 320;
export const kPanelKeyStepPx = 16;

interface FrameState {
  page: PageId;
  panelWidth: number;
  surfaces: Record<SurfaceId, boolean>;
  // The editor shows: the View menu's surface items are enabled.
  showing: boolean;
}

const allShown = (): Record<SurfaceId, boolean> =>
  Object.fromEntries(kSurfaces.map((s) => [s, true])) as Record<SurfaceId, boolean>;

export const useFrame = create<FrameState>(() => ({
  page: 'transcript',
  panelWidth: kPanelDefaultPx,
  surfaces: allShown(),
  showing: false,
}));

export function clampPanelWidth(px: number): number {
  return Math.round(Math.max(kPanelMinPx, Math.min(kPanelMaxPx, px)));
}

export function setPanelWidth(px: number): void {
  useFrame.setState({ panelWidth: clampPanelWidth(px) });
}

export function setPage(page: PageId): void {
  useFrame.setState({ page });
}

// Tells the View menu what it shows; its failures are ignored.
export function sendViewMenu(): void {
  const { showing, surfaces } = useFrame.getState();
  syncViewMenu(showing, { ...surfaces });
}

export function setSurfaceShown(surface: SurfaceId, shown: boolean): void {
  if (useFrame.getState().surfaces[surface] === shown) return;
  useFrame.setState((s) => ({ surfaces: { ...s.surfaces, [surface]: shown } }));
  sendViewMenu();
}

// "menu://view-surface": toggles the surface named; an unknown id only sends
// the state again, so the menu's check marks come back to what shows.
export function toggleSurface(id: unknown): void {
  if (!isSurface(id)) {
    sendViewMenu();
    return;
  }
  setSurfaceShown(id, !useFrame.getState().surfaces[id]);
}

export function setEditorShowing(showing: boolean): void {
  if (useFrame.getState().showing === showing) return;
  useFrame.setState({ showing });
  sendViewMenu();
}

// For tests: a fresh session.
export function resetFrame(): void {
  useFrame.setState({ page: 'transcript', panelWidth: kPanelDefaultPx, surfaces: allShown(), showing: false });
}
