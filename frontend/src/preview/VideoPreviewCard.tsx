// The side panel's video card: the newest preview frame, letterboxed in the
// card, with play and pause, the scrub bar, the playhead's time and the
// programme's length. A project without a picture shows no card.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { PlayButton } from '../playback/PlayButton';
import { formatTimecode, usePlayback } from '../playback/store';
import { previewFrames } from './channel';
import { drawFrame } from './draw';
import { ScrubBar } from './ScrubBar';

function Times() {
  const { t } = useTranslation();
  const position = usePlayback((s) => s.position);
  const duration = usePlayback((s) => s.duration);
  return (
    <div className="vc-video-times">
      <span className="vc-timecode vc-video-position">{formatTimecode(position)}</span>
      <span className="vc-timecode vc-video-duration" aria-label={t('playback.duration', { time: formatTimecode(duration) })}>
        {formatTimecode(duration)}
      </span>
    </div>
  );
}

function Frame() {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(
    () =>
      previewFrames.subscribe((frame) => {
        if (canvas.current) drawFrame(canvas.current, frame);
      }),
    [],
  );
  return (
    <div className="vc-video-frame">
      <canvas ref={canvas} className="vc-video-canvas" width={0} height={0} />
    </div>
  );
}

export function VideoPreviewCard() {
  const { t } = useTranslation();
  const hasVideo = usePlayback((s) => s.hasVideo);
  if (!hasVideo) return null;
  return (
    <section className="vc-video-card" aria-label={t('playback.videoPreview')} data-surface="videoPreview">
      <Frame />
      <div className="vc-video-controls">
        <PlayButton className="vc-play-compact" />
        <ScrubBar />
      </div>
      <Times />
    </section>
  );
}
