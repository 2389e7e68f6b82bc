// The Timeline page's part of the main window: its tab, the source's frame
// step asked again for each project that opens (and the peaks and tiles forgotten),
// and the preview's burn-in following the page's toggle.
import { useProject } from '../app/project';
import { registerEditorPage } from '../editor/extensions';
import { flags } from '../flags';
import { BurnInSender } from './burnIn';
import { loadFrameStep } from './edits';
import { registerTimelineRows } from './keys';
import { TimelinePage } from './TimelinePage';
import { pageWaveform } from './waveform';
import { pageFilmstrip } from './filmstrip';
import { followHistory, startOverlays } from './overlays';
import { useTimelinePage } from './store';

export function startTimeline(): () => void {
  let session: number | null = null;
  let burnIn = new BurnInSender();
  const follow = () => {
    const { project, session: now } = useProject.getState();
    if (now === session) return;
    session = now;
    // A project opens with its preview as the engine starts it: no burn-in.
    burnIn = new BurnInSender();
    useTimelinePage.setState({ selection: null, drag: null, fitted: true, left: 0, burnIn: false });
    pageWaveform().reset();
    pageFilmstrip().reset();
    if (project) void loadFrameStep();
    if (flags.VITE_VELLUMCAST_OVERLAYS) startOverlays(Boolean(project));
  };
  const followBurnIn = useTimelinePage.subscribe((s, prev) => {
    if (flags.VITE_VELLUMCAST_BURNIN_CAPTIONS && s.burnIn !== prev.burnIn) burnIn.set(s.burnIn);
  });
  const stops = [
    registerEditorPage({ id: 'timeline', Component: TimelinePage }), registerTimelineRows(), useProject.subscribe(follow), followBurnIn,
    ...(flags.VITE_VELLUMCAST_OVERLAYS ? [followHistory()] : []),
  ];
  follow();
  return () => stops.forEach((stop) => stop());
}
