// The exports' part of the main window: the top bar's menu, and the menu's
// and keys' actions running the same flows while the editor shows, so that
// elsewhere the keys keep their usual meaning.
import { type ActionId, registerAction } from '../app/actions';
import { useProject } from '../app/project';
import { registerTopBarSlot } from '../editor/extensions';
import { ExportMenu } from './ExportMenu';
import { exportAll, exportCaptions, exportTimeline, exportVideo, openAudioFormat } from './flows';

const kExportActions: [ActionId, () => unknown][] = [
  ['export-video', exportVideo],
  ['export-timeline', exportTimeline],
  ['export-audio', () => openAudioFormat()],
  ['export-captions', exportCaptions],
  ['export-all', exportAll],
];

function followScreen(): () => void {
  let actions: (() => void)[] = [];
  const follow = () => {
    const editing = useProject.getState().screen === 'editor';
    if (editing === actions.length > 0) return;
    actions.forEach((stop) => stop());
    actions = editing ? kExportActions.map(([id, run]) => registerAction(id, () => void run())) : [];
  };
  const unsubscribe = useProject.subscribe(follow);
  follow();
  return () => {
    unsubscribe();
    actions.forEach((stop) => stop());
  };
}

export function startExport(): () => void {
  const stops = [registerTopBarSlot('exportMenu', ExportMenu), followScreen()];
  return () => stops.forEach((stop) => stop());
}
