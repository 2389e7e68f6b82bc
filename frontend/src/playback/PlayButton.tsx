// The play and pause button of the top bar and the video card: its label
// and icon follow the state.
import { useTranslation } from 'react-i18next';
import { usePlayback } from './store';
import { togglePlay } from './player';

function Icon({ playing }: { playing: boolean }) {
  return (
    <svg className="vc-play-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      {playing ? (
        <path d="M3 2h3.5v12H3zM9.5 2H13v12H9.5z" fill="currentColor" />
      ) : (
        <path d="M4 2l10 6-10 6z" fill="currentColor" />
      )}
    </svg>
  );
}

export function PlayButton({ className }: { className?: string }) {
  const { t } = useTranslation();
  const playing = usePlayback((s) => s.playing);
  const label = playing ? t('playback.pause') : t('playback.play');
  return (
    <button type="button" className={`vc-play ${className ?? ''}`} aria-label={label} onClick={() => void togglePlay()}>
      <Icon playing={playing} />
      <span className="vc-play-label">{label}</span>
    </button>
  );
}
