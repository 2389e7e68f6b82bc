// What transcription shows: its bar with Cancel, the speakers pass's small
// line, the notices, the empty-transcript state with its Transcribe button,
// and the model picker with the speaker count.
import { useTranslation } from 'react-i18next';
import { useEditor } from '../editor/store';
import { flags } from '../flags';
import { DownloadBar, ModelPicker } from '../models/ModelViews';
import { modelName, openPicker, useModels } from '../models/models';
import { ProgressBar } from '../ui/ProgressBar';
import {
  type Job, cancelSpeakers, cancelTranscription, coverageText, dismissNotices, setSpeakerCount, transcribe,
  useTranscription,
} from './transcription';
import './transcribe.css';

function JobBar({ job, label, onCancel, className }: { job: Job; label: string; onCancel: () => void; className: string }) {
  const { t } = useTranslation();
  if (!job.running) return null;
  return (
    <div className={className} role="status">
      <ProgressBar label={job.cancelling ? t('transcribe.cancelling') : label} fraction={job.cancelling ? null : job.fraction} />
      <button type="button" disabled={job.cancelling} onClick={onCancel}>
        {t('common.cancel')}
      </button>
    </div>
  );
}

export function TranscriptionBar() {
  const { t } = useTranslation();
  const job = useTranscription((s) => s.transcription);
  return <JobBar job={job} label={t('transcribe.transcribing')} onCancel={cancelTranscription} className="vc-job-bar" />;
}

export function SpeakersLine() {
  const { t } = useTranslation();
  const job = useTranscription((s) => s.speakers);
  return <JobBar job={job} label={t('transcribe.speakers')} onCancel={cancelSpeakers} className="vc-job-line" />;
}

export function TranscribeNotices() {
  const { t } = useTranslation();
  const coverage = useTranscription((s) => s.coverage);
  const speakers = useTranscription((s) => s.speakersNotice);
  if (!coverage && !speakers) return null;
  const suggested = coverage?.suggested_model_id ?? null;
  return (
    <div className="vc-notice" role={coverage ? 'alert' : 'status'}>
      {coverage && <p>{coverageText(coverage)}</p>}
      {speakers && (
        <p className="vc-speakers-notice">
          {speakers.kind === 'identified'
            ? t('transcribe.speakersFound', { count: speakers.count })
            : t('transcribe.speakersUnavailable', { reason: speakers.reason })}
        </p>
      )}
      <div className="vc-notice-actions">
        {suggested && (
          <button type="button" onClick={() => openPicker(suggested)}>
            {t('transcribe.useSuggested', { model: modelName(suggested) })}
          </button>
        )}
        <button type="button" onClick={dismissNotices}>{t('transcribe.dismiss')}</button>
      </div>
    </div>
  );
}

const useSourceId = () => useEditor((s) => s.source?.source_id ?? null);

// A source without words, while no transcription runs.
export function EmptyTranscript() {
  const { t } = useTranslation();
  const sourceId = useSourceId();
  const running = useTranscription((s) => s.transcription.running);
  const selected = useModels((s) => s.selected);
  if (running || sourceId === null) return null;
  return (
    <section className="vc-empty vc-empty-transcript" aria-labelledby="vc-empty-transcript-title">
      <h1 id="vc-empty-transcript-title">{t('transcribe.emptyTitle')}</h1>
      <button type="button" className="vc-primary" onClick={() => void transcribe(sourceId)}>
        {t('transcribe.transcribe')}
      </button>
      <p>
        {t('transcribe.model', { model: modelName(selected) })}{' '}
        <button type="button" className="vc-link" onClick={() => openPicker()}>{t('transcribe.chooseModel')}</button>
      </p>
    </section>
  );
}

const kSpeakerCounts = [1, 2, 3, 4, 5, 6, 7, 8];

function SpeakerCount() {
  const { t } = useTranslation();
  const count = useTranscription((s) => s.speakerCount);
  return (
    <label className="vc-speaker-count">
      {t('transcribe.speakerCount')}{' '}
      <select value={count ?? ''} onChange={(e) => setSpeakerCount(e.target.value === '' ? null : Number(e.target.value))}>
        <option value="">{t('transcribe.speakerCountAuto')}</option>
        {kSpeakerCounts.map((n) => <option key={n} value={n}>{n}</option>)}
      </select>
    </label>
  );
}

// Choosing a model starts the transcription of the source with it.
function TranscribePicker() {
  const sourceId = useSourceId();
  return (
    <ModelPicker onChosen={() => sourceId !== null && void transcribe(sourceId)}>
      {flags.VITE_VELLUMCAST_SPEAKER_COUNT && <SpeakerCount />}
    </ModelPicker>
  );
}

// Under the window's top bar: the bars and notices of transcription, the
// speakers pass and a model download (shown in the picker while it is open),
// and the model picker.
export function TranscribeStatus() {
  const downloading = useModels((s) => s.download !== null && !s.pickerOpen);
  return (
    <>
      {downloading && (
        <div className="vc-job-bar" role="status">
          <DownloadBar />
        </div>
      )}
      <TranscriptionBar />
      <SpeakersLine />
      <TranscribeNotices />
      <TranscribePicker />
    </>
  );
}
