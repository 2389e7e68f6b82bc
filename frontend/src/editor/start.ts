// The editor's part of the main window's life: it loads the transcript when
// a project opens and forgets it when the project closes, keeps the View
// menu told, and owns the View menu's and the caret's actions.
import { type ActionId, type ActionHandler, registerAction } from '../app/actions';
import { useProject } from '../app/project';
import { setEditorShowing, toggleSurface } from './frame';
import { clearCaret, extendParagraph, extendWord, jump, move, moveWord, selectAll } from './reader/caret';
import { reloadTranscript, resetEditor } from './store';

const kCaretActions: [ActionId, ActionHandler][] = [
  ['select-all', () => move(selectAll)],
  ['caret-prev-word', () => move((s) => moveWord(s, -1))],
  ['caret-next-word', () => move((s) => moveWord(s, 1))],
  ['extend-prev-word', () => move((s) => extendWord(s, -1))],
  ['extend-next-word', () => move((s) => extendWord(s, 1))],
  ['extend-prev-paragraph', () => move((s) => extendParagraph(s, -1))],
  ['extend-next-paragraph', () => move((s) => extendParagraph(s, 1))],
  ['caret-start', () => move((s) => jump(s, 'start'))],
  ['caret-end', () => move((s) => jump(s, 'end'))],
  ['clear-selection', () => move(clearCaret)],
];

// Only while the editor shows do the caret's keys act.
function editorShows(): boolean {
  return useProject.getState().screen === 'editor';
}

export function startEditor(): () => void {
  const stops = [
    registerAction('view-surface', (id) => toggleSurface(id)),
    ...kCaretActions.map(([id, handler]) =>
      registerAction(id, (payload) => (editorShows() ? handler(payload) : undefined)),
    ),
  ];
  let shown: number | null = null;
  const follow = () => {
    const { project, screen, session } = useProject.getState();
    setEditorShowing(screen === 'editor' && project !== null);
    if (session === shown) return;
    shown = session;
    resetEditor();
    if (project) void reloadTranscript();
  };
  const unsubscribe = useProject.subscribe(follow);
  follow();
  return () => {
    unsubscribe();
    stops.forEach((stop) => stop());
  };
}
