// The editor's part of the main window's life: it loads the transcript when
// a project opens and forgets it (and its edit history) when the project
// closes, keeps the View menu told, and owns the View menu's actions and the
// Editing keys' actions.
import { type ActionId, type ActionHandler, registerAction } from '../app/actions';
import { registerBeforeLeaving, useProject } from '../app/project';
import { editsSettled, redoEdit, resetHistory, strikeSelection, undoEdit } from '../edit/history';
import { setEditorShowing, toggleSurface } from './frame';
import { stopCorrecting } from './reader/correction';
import { clearCaret, extendParagraph, extendWord, jump, move, moveWord, selectAll } from './reader/caret';
import { reloadTranscript, resetEditor } from './store';

const kEditingActions: [ActionId, ActionHandler][] = [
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
  ['strike', () => strikeSelection()],
  ['undo', () => undoEdit()],
  ['redo', () => redoEdit()],
];

export function startEditor(): () => void {
  const stops = [
    registerAction('view-surface', (id) => toggleSurface(id)),
    registerBeforeLeaving(editsSettled),
  ];
  // The Editing keys have their actions only while the editor shows, so that
  // elsewhere they keep their usual meaning.
  let editing: (() => void)[] = [];
  let shown: number | null = null;
  const follow = () => {
    const { project, screen, session } = useProject.getState();
    const showing = screen === 'editor' && project !== null;
    setEditorShowing(showing);
    if (showing && editing.length === 0) editing = kEditingActions.map(([id, handler]) => registerAction(id, handler));
    if (!showing) {
      editing.forEach((stop) => stop());
      editing = [];
    }
    if (session === shown) return;
    shown = session;
    resetHistory();
    resetEditor();
    stopCorrecting();
    if (project) void reloadTranscript();
  };
  const unsubscribe = useProject.subscribe(follow);
  follow();
  return () => {
    unsubscribe();
    [...stops, ...editing].forEach((stop) => stop());
  };
}
