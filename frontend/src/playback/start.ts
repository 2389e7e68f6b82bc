// Playback's part of the main window: the top bar's play button, the side
// panel's video card, Space and K while the editor shows, the programme's
// length and picture from the editor's store, the reader's playhead word,
// and a click on a word moving the playhead there.
import { registerAction } from '../app/actions';
import { useProject } from '../app/project';
import { type ShortcutRow, registerShortcutRows } from '../app/shortcuts';
import { registerSurfaceCard, registerTopBarSlot } from '../editor/extensions';
import { seconds } from '../editor/records';
import { type EditorState, setPlayhead, useEditor } from '../editor/store';
import { VideoPreviewCard } from '../preview/VideoPreviewCard';
import { PlayButton } from './PlayButton';
import { pause, resetPlayback, seekAfterClick, togglePlay } from './player';
import { usePlayback } from './store';

const kPlaybackRows: readonly ShortcutRow[] = [
  { group: 'Playback', action: 'play-pause', keys: ['Space'], flag: null },
  { group: 'Playback', action: 'pause', keys: ['k'], flag: null },
];

// The length of what the timeline keeps; before there is a timeline (a
// recording not transcribed yet), the source's own length.
export function programmeOf(state: Pick<EditorState, 'clips' | 'source'>): { duration: number; hasVideo: boolean } {
  const kept = state.clips.filter((clip) => !clip.struck);
  const duration = kept.length > 0
    ? kept.reduce((sum, clip) => sum + seconds(clip.sourceOut) - seconds(clip.sourceIn), 0)
    : (state.source?.duration_micros ?? 0) / 1_000_000;
  return { duration, hasVideo: state.source?.has_video === true };
}

// Space and K act only while the editor shows, so the launcher keeps its keys.
function followScreen(): () => void {
  let stops: (() => void)[] = [];
  const follow = () => {
    const editing = useProject.getState().screen === 'editor';
    if (editing === stops.length > 0) return;
    stops.forEach((stop) => stop());
    stops = editing
      ? [registerShortcutRows(kPlaybackRows), registerAction('play-pause', togglePlay), registerAction('pause', pause)]
      : [];
  };
  const unsubscribe = useProject.subscribe(follow);
  follow();
  return () => {
    unsubscribe();
    stops.forEach((stop) => stop());
  };
}

// A new project starts paused at 0; an edit changes the programme's length.
function followProgramme(): () => void {
  let session = useProject.getState().session;
  const follow = () => {
    const programme = programmeOf(useEditor.getState());
    const now = useProject.getState().session;
    if (now !== session) {
      session = now;
      resetPlayback(programme);
      return;
    }
    const known = usePlayback.getState();
    if (known.duration !== programme.duration || known.hasVideo !== programme.hasVideo) usePlayback.setState(programme);
  };
  const stops = [useEditor.subscribe(follow), useProject.subscribe(follow)];
  follow();
  return () => stops.forEach((stop) => stop());
}

// A plain click on a word while paused, not a Shift+click or a drag.
function onWordClick(event: MouseEvent): void {
  if (event.button !== 0 || event.shiftKey || usePlayback.getState().playing) return;
  const word = event.target instanceof Element ? event.target.closest<HTMLElement>('.vc-reader .vc-word') : null;
  const index = Number(word?.dataset.index);
  const output = useEditor.getState().words[index]?.output;
  if (output) seekAfterClick(seconds(output.start));
}

export function startPlayback(): () => void {
  const stops = [
    registerTopBarSlot('playPause', PlayButton),
    registerSurfaceCard('videoPreview', VideoPreviewCard),
    followScreen(),
    followProgramme(),
    usePlayback.subscribe((s) => setPlayhead(s.position)),
  ];
  document.addEventListener('click', onWordClick);
  return () => {
    document.removeEventListener('click', onWordClick);
    stops.forEach((stop) => stop());
  };
}
