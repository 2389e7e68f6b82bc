// The action registry: one handler per action id. The native menu's
// "menu://<id>" events and the page's own shortcuts both run actions here, so
// each action lives in one place. Screens register the actions they own; an
// action without a handler does nothing.
import { listenHost } from '../bridge/host';
import { flags } from '../flags';

export type ActionId =
  | 'new-project'
  | 'open-project'
  | 'open-recent'
  | 'save-as'
  | 'close-project'
  | 'projects'
  | 'import-media'
  | 'export-video'
  | 'export-timeline'
  | 'export-audio'
  | 'export-captions'
  | 'export-all'
  | 'check-updates'
  | 'preferences'
  | 'acknowledgements'
  | 'project-settings'
  | 'support-link'
  | 'shortcuts-help'
  | 'view-surface'
  // The page's own keys (src/app/shortcuts.ts).
  | 'undo'
  | 'redo'
  | 'select-all'
  | 'strike'
  | 'caret-prev-word'
  | 'caret-next-word'
  | 'extend-prev-word'
  | 'extend-next-word'
  | 'extend-prev-paragraph'
  | 'extend-next-paragraph'
  | 'caret-start'
  | 'caret-end'
  | 'clear-selection'
  | 'play-pause'
  | 'pause'
  // The Timeline page's keys (src/timeline/keys.ts).
  | 'timeline-nudge-earlier'
  | 'timeline-nudge-later'
  | 'timeline-nudge-earlier-ten'
  | 'timeline-nudge-later-ten'
  | 'timeline-trim-in'
  | 'timeline-trim-out'
  | 'timeline-split'
  // The annotation cards' keys (src/editor/cards/).
  | 'add-chapter'
  | 'mark-step'
  | 'mark-highlight'
  | 'add-label';

// The payload: a path (open-recent), a URL (support-link), a surface id
// (view-surface), the dropped paths (import-media); nothing otherwise.
export type ActionHandler = (payload: unknown) => void | Promise<void>;

const handlers = new Map<ActionId, ActionHandler>();

// Registers the handler; the function given back takes it off again.
export function registerAction(id: ActionId, handler: ActionHandler): () => void {
  handlers.set(id, handler);
  return () => {
    if (handlers.get(id) === handler) handlers.delete(id);
  };
}

export function hasAction(id: ActionId): boolean {
  return handlers.has(id);
}

// A run leaves a breadcrumb unless told not to (the caret's moves, which
// would crowd out every other one).
export function runAction(id: ActionId, payload: unknown = null, options: { breadcrumb?: boolean } = {}): void {
  const handler = handlers.get(id);
  if (!handler) return;
  if (options.breadcrumb !== false) {
    void import('../bridge/crash').then((crash) =>
      crash.addBreadcrumb({ category: 'action', level: 'info', message: id }),
    );
  }
  Promise.resolve()
    .then(() => handler(payload))
    .catch((error: unknown) => console.error(`[action] ${id} failed`, error));
}

// The ids the native menu sends, each as "menu://<id>".
export function menuActions(): ActionId[] {
  const ids: ActionId[] = [
    'new-project', 'open-project', 'open-recent', 'save-as', 'close-project', 'import-media',
    'export-video', 'export-timeline', 'export-audio', 'export-captions', 'export-all', 'check-updates',
    'preferences', 'acknowledgements', 'project-settings', 'support-link', 'view-surface',
  ];
  if (flags.VITE_VELLUMCAST_SHORTCUTS_HELP) ids.push('shortcuts-help');
  if (flags.VITE_VELLUMCAST_PROJECT_LAUNCHER) ids.push('projects');
  return ids;
}

// Listens to the menu's events for the page's life; the promise gives the
// function that stops them.
export async function listenMenu(): Promise<() => void> {
  const stops = await Promise.all(
    menuActions().map((id) => listenHost<unknown>(`menu://${id}`, (payload) => runAction(id, payload))),
  );
  return () => stops.forEach((stop) => stop());
}
