// The Audio page: "Check the sound" and its four findings in plain words,
// the fixes with their before-and-after player, and the voice track.
import { Progress } from 'radix-ui';
import type { KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useEditor } from '../editor/store';
import { formatPercent } from '../i18n/format';
import { type AnalysisState, cancelCheck, checkSound, useAnalysis } from './analysis';
import { listen, stopListening, switchSide, useAudition } from './audition';
import { type Finding, findingsOf } from './findings';
import { type FixId, fixOffered, fixRow, setFix } from './fixes';
import { useAudioSettings } from './settings';
import { VoiceTrackDialog, VoiceTrackLine } from './VoiceTrackDialog';
import './audio.css';

function Bar({ label, fraction }: { label: string; fraction: number | null }) {
  return (
    <div className="vc-audio-progress">
      <span>{label}</span>
      <Progress.Root className="vc-progress-track" value={fraction === null ? null : Math.round(fraction * 100)} aria-label={label}>
        <Progress.Indicator className="vc-progress-fill" style={fraction === null ? undefined : { width: `${fraction * 100}%` }} />
      </Progress.Root>
    </div>
  );
}

// Before and after of one fix: Listen, then a two-state A/B switch; the A
// and B keys pick a side while the player has the focus.
function Listener({ fix, sourceId }: { fix: FixId; sourceId: number }) {
  const { t } = useTranslation();
  const audition = useAudition((s) => s.audition);
  if (audition.status === 'idle' || audition.fix !== fix) {
    return <button type="button" className="vc-audio-listen" onClick={() => void listen(fix, sourceId)}>{t('audio.listen')}</button>;
  }
  if (audition.status === 'preparing') {
    const label = audition.cancelling ? t('audio.stopping') : t('audio.preparing');
    return (
      <div className="vc-ab-preparing">
        <Bar label={audition.fraction === null ? label : `${label} ${formatPercent(audition.fraction)}`} fraction={audition.fraction} />
        <button type="button" onClick={() => void stopListening()} disabled={audition.cancelling}>{t('audio.stop')}</button>
      </div>
    );
  }
  const onKeyDown = (event: KeyboardEvent) => {
    const side = event.key === 'a' || event.key === 'A' ? 'a' : event.key === 'b' || event.key === 'B' ? 'b' : null;
    if (side === null || event.ctrlKey || event.metaKey || event.altKey) return;
    event.preventDefault();
    event.stopPropagation();
    switchSide(side);
  };
  return (
    <div
      className="vc-ab-player" role="group" aria-label={t('audio.player')} tabIndex={-1} onKeyDown={onKeyDown}
      data-a-duration={audition.durations.a} data-b-duration={audition.durations.b} data-side={audition.side}
    >
      <button type="button" className="vc-ab-switch" aria-pressed={audition.side === 'b'} onClick={() => switchSide(audition.side === 'a' ? 'b' : 'a')}>
        {audition.side === 'a' ? t('audio.hearingBefore') : t('audio.hearingAfter')}
      </button>
      <button type="button" onClick={() => void stopListening()}>{t('audio.stop')}</button>
    </div>
  );
}

function FindingCard({ finding, sourceId }: { finding: Finding; sourceId: number }) {
  const { t } = useTranslation();
  const fix = finding.fix !== null && fixOffered(finding.fix) ? finding.fix : null;
  const applied = useAudioSettings((s) => (fix ? fixRow(fix).applied(s) : false));
  return (
    <article className="vc-audio-card" data-finding={finding.id}>
      <h3>{t(`audio.${finding.id}.title`)}</h3>
      <p className="vc-audio-summary">
        {finding.summary}
        {finding.figure && <small className="vc-audio-figure"> ({finding.figure})</small>}
      </p>
      {fix && (finding.callsForFix || applied) && (
        <div className="vc-audio-fix">
          <button type="button" className="vc-audio-fix-button" aria-pressed={applied} onClick={() => void setFix(fix, !applied)}>
            {applied ? t('audio.undo') : t('audio.fix')}
          </button>
          <Listener fix={fix} sourceId={sourceId} />
        </div>
      )}
    </article>
  );
}

function Result({ analysis, sourceId }: { analysis: AnalysisState; sourceId: number }) {
  const { t } = useTranslation();
  switch (analysis.status) {
    case 'idle':
      return <p className="vc-audio-hint">{t('audio.hint')}</p>;
    case 'running':
      return (
        <div className="vc-audio-running">
          <Bar label={t('audio.listening', { percent: formatPercent(analysis.fraction) })} fraction={analysis.fraction} />
          <button type="button" onClick={() => void cancelCheck()} disabled={analysis.cancelling}>{t('common.cancel')}</button>
        </div>
      );
    case 'failed':
      return <p className="vc-audio-error" role="alert">{t('audio.failed', { message: analysis.message })}</p>;
    case 'done':
      if (analysis.analysis.declined !== null) return <p className="vc-audio-hint">{t('audio.noAudio')}</p>;
      return (
        <div className="vc-audio-cards">
          {findingsOf(analysis.analysis).map((finding) => <FindingCard key={finding.id} finding={finding} sourceId={sourceId} />)}
        </div>
      );
  }
}

export function AudioPage() {
  const { t } = useTranslation();
  const sourceId = useEditor((s) => s.source?.source_id ?? null);
  const analysis = useAnalysis((s) => s.analysis);
  return (
    <div className="vc-audio-page">
      <div className="vc-audio-head">
        <h2>{t('audio.title')}</h2>
        <button
          type="button" className="vc-audio-check" disabled={sourceId === null || analysis.status === 'running'}
          onClick={() => sourceId !== null && void checkSound(sourceId)}
        >
          {t('audio.check')}
        </button>
      </div>
      <p className="vc-audio-note">{t('audio.exportOnly')}</p>
      {sourceId === null ? <p className="vc-audio-hint">{t('audio.noSource')}</p> : <Result analysis={analysis} sourceId={sourceId} />}
      <VoiceTrackLine />
      <VoiceTrackDialog />
    </div>
  );
}
