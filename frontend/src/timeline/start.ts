// The Timeline page's part of the main window: its tab, and the source's
// frame step asked again for each project that opens.
import { useProject } from '../app/project';
import { registerEditorPage } from '../editor/extensions';
import { loadFrameStep } from './edits';
import { TimelinePage } from './TimelinePage';
import { useTimelinePage } from './store';

export function startTimeline(): () => void {
  let session: number | null = null;
  const follow = () => {
    const { project, session: now } = useProject.getState();
    if (now === session) return;
    session = now;
    useTimelinePage.setState({ selection: null, drag: null, fitted: true, left: 0 });
    if (project) void loadFrameStep();
  };
  const stops = [registerEditorPage({ id: 'timeline', Component: TimelinePage }), useProject.subscribe(follow)];
  follow();
  return () => stops.forEach((stop) => stop());
}
