// The voice track on the Audio page: a line naming the chosen stream (and
// saying when it was chosen automatically), and the dialog that lists the
// streams with their strips, plays each, and sets the choice.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { formatLanguage } from '../i18n/format';
import { Dialog } from '../ui/Dialog';
import { playStream, stopExcerpt } from './audition';
import type { AudioStream } from './records';
import { chooseVoiceTrack, setVoiceTrackDialogOpen, useVoiceTrack } from './voiceTrack';

export function PeakStrip({ peaks }: { peaks: readonly number[] }) {
  return (
    <svg className="vc-peak-strip" viewBox={`0 0 ${Math.max(1, peaks.length)} 2`} preserveAspectRatio="none" aria-hidden="true">
      {peaks.map((peak, i) => {
        const height = Math.max(0.04, Math.min(1, peak)) * 2;
        return <rect key={i} x={i + 0.1} width={0.8} y={(2 - height) / 2} height={height} />;
      })}
    </svg>
  );
}

function useStreamName(): (stream: AudioStream) => string {
  const { t } = useTranslation();
  const streams = useVoiceTrack((s) => s.streams);
  return (stream) => stream.title ?? t('audio.streamN', { number: streams.indexOf(stream) + 1 });
}

function StreamRow({ stream }: { stream: AudioStream }) {
  const { t } = useTranslation();
  const name = useStreamName();
  const { sourceId, voiceTrack, suggested, peaks } = useVoiceTrack();
  const [playing, setPlaying] = useState(false);
  const index = stream.stream_index;
  const details = [stream.language ? formatLanguage(stream.language) : null, t('audio.channels', { count: stream.channels })]
    .filter(Boolean).join(' · ');
  const play = () => {
    if (playing) {
      stopExcerpt();
      setPlaying(false);
    } else if (sourceId !== null) {
      setPlaying(true);
      void playStream(sourceId, index, () => setPlaying(false));
    }
  };
  return (
    <li className="vc-voice-stream" data-stream={index} data-suggested={suggested === index || undefined}>
      <label className="vc-voice-choice">
        <input type="radio" name="vc-voice-track" checked={voiceTrack === index} onChange={() => void chooseVoiceTrack(index)} />
        <span className="vc-voice-name">{name(stream)}</span>
        <span className="vc-voice-details">{details}</span>
        {suggested === index && <span className="vc-voice-suggested">{t('audio.suggested')}</span>}
      </label>
      <PeakStrip peaks={peaks[index] ?? []} />
      <button type="button" className="vc-voice-play" aria-pressed={playing} onClick={play}>
        {playing ? t('audio.stop') : t('audio.play')}
      </button>
    </li>
  );
}

export function VoiceTrackDialog() {
  const { t } = useTranslation();
  const { streams, dialogOpen } = useVoiceTrack();
  const onOpenChange = (open: boolean) => {
    if (!open) stopExcerpt();
    setVoiceTrackDialogOpen(open);
  };
  return (
    <Dialog title={t('audio.voiceTrack')} description={t('audio.voiceTrackHelp')} open={dialogOpen} onOpenChange={onOpenChange}>
      <ul className="vc-stack vc-voice-streams">
        {streams.map((stream) => <StreamRow key={stream.stream_index} stream={stream} />)}
      </ul>
    </Dialog>
  );
}

// Shown while the source has more than one audio stream.
export function VoiceTrackLine() {
  const { t } = useTranslation();
  const name = useStreamName();
  const { streams, voiceTrack, automatic } = useVoiceTrack();
  if (streams.length <= 1) return null;
  const chosen = streams.find((s) => s.stream_index === voiceTrack);
  const text = chosen
    ? t(automatic ? 'audio.voiceTrackAutomatic' : 'audio.voiceTrackChosen', { name: name(chosen) })
    : t('audio.voiceTrackNone');
  return (
    <section className="vc-voice-line" role={automatic ? 'status' : undefined}>
      <p>{text}</p>
      <button type="button" onClick={() => setVoiceTrackDialogOpen(true)}>{t('audio.chooseVoiceTrack')}</button>
    </section>
  );
}
