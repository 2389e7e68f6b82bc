// The top bar's export menu, the export status beside it, and the dialogs
// the exports open: the Export Audio format and the Export All list.
import { DropdownMenu, Progress } from 'radix-ui';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { writeClipboardText } from '../bridge/host';
import { flags } from '../flags';
import { formatPercent } from '../i18n/format';
import { Dialog } from '../ui/Dialog';
import { showToast } from '../ui/Toast';
import {
  type Artefact, closeExportAll, copyYoutubeChapters, exportAll, exportAudio, exportCaptions, exportChapters,
  exportHighlights, exportTimeline, exportVideo, highlightId, openAudioFormat, useExportDialogs,
} from './flows';
import { type ExportStatus, useExportStatus } from './status';
import './export.css';

interface Entry {
  id: string;
  run: () => void | Promise<void>;
  keys?: string;
  disabled?: boolean;
}

function Item({ entry }: { entry: Entry }) {
  const { t } = useTranslation();
  return (
    <DropdownMenu.Item className="vc-menu-item" data-item={entry.id} disabled={entry.disabled} onSelect={() => void entry.run()}>
      <span>{t(`export.${entry.id}`)}</span>
      {entry.keys && <span className="vc-menu-keys">{entry.keys}</span>}
    </DropdownMenu.Item>
  );
}

const kMore: readonly Entry[] = [
  { id: 'exportAudio', run: () => openAudioFormat() },
  { id: 'exportCaptions', run: exportCaptions },
  { id: 'exportChapters', run: exportChapters },
  { id: 'copyYoutubeChapters', run: copyYoutubeChapters },
  { id: 'exportAll', run: exportAll },
];

export function ExportMenu() {
  const { t } = useTranslation();
  const [highlight, setHighlight] = useState(false);
  const onOpenChange = (open: boolean) => {
    if (open && flags.VITE_VELLUMCAST_CLIPS) void highlightId().then((id) => setHighlight(id !== null));
  };
  const top: Entry[] = [
    { id: 'exportVideo', run: exportVideo, keys: 'Ctrl+E' },
    ...(flags.VITE_VELLUMCAST_CLIPS ? [{ id: 'exportHighlights', run: exportHighlights, disabled: !highlight }] : []),
    { id: 'exportTimeline', run: exportTimeline, keys: 'Ctrl+Shift+E' },
  ];
  return (
    <div className="vc-export">
      <DropdownMenu.Root onOpenChange={onOpenChange}>
        <DropdownMenu.Trigger asChild>
          <button type="button" className="vc-export-button">{t('export.menu')}</button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className="vc-menu" aria-label={t('export.menu')} align="end" sideOffset={4}>
            {top.map((entry) => <Item key={entry.id} entry={entry} />)}
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className="vc-menu-item" data-item="more">{t('export.more')}</DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent className="vc-menu" sideOffset={4}>
                  {kMore.map((entry) => <Item key={entry.id} entry={entry} />)}
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      {flags.VITE_VELLUMCAST_EXPORT_PROGRESS && <ExportStatusView />}
      <AudioFormatDialog />
      <ExportAllDialog />
    </div>
  );
}

export function statusText(status: ExportStatus, t: (key: string, options?: Record<string, unknown>) => string): string {
  switch (status.stage) {
    case 'audioPrerender':
      return t('export.preparingAudio');
    case 'encoding':
      return t('export.encoding', { percent: formatPercent(status.fraction ?? 0) });
    case 'finalizing':
      return t('export.finalizing');
    default:
      return t('export.exporting');
  }
}

function ExportStatusView() {
  const { t } = useTranslation();
  const status = useExportStatus();
  if (!status.running) return null;
  const text = statusText(status, t);
  const value = status.stage === 'encoding' ? Math.round((status.fraction ?? 0) * 100) : null;
  return (
    <div className="vc-export-status" role="status" data-stage={status.stage ?? undefined}>
      <span>{text}</span>
      {value !== null && (
        <Progress.Root className="vc-progress-track vc-export-bar" value={value} aria-label={text}>
          <Progress.Indicator className="vc-progress-fill" style={{ width: `${value}%` }} />
        </Progress.Root>
      )}
    </div>
  );
}

function AudioFormatDialog() {
  const { t } = useTranslation();
  const open = useExportDialogs((s) => s.audioFormat);
  const [format, setFormat] = useState<'mp3' | 'wav'>('mp3');
  const go = () => {
    openAudioFormat(false);
    void exportAudio(format);
  };
  return (
    <Dialog title={t('export.audioFormatTitle')} open={open} onOpenChange={openAudioFormat}>
      <fieldset className="vc-export-formats">
        <legend>{t('export.format')}</legend>
        {(['mp3', 'wav'] as const).map((f) => (
          <label key={f}>
            <input type="radio" name="vc-audio-format" value={f} checked={format === f} onChange={() => setFormat(f)} />
            {t(`export.format_${f}`)}
          </label>
        ))}
      </fieldset>
      <div className="vc-dialog-actions">
        <button type="button" onClick={() => openAudioFormat(false)}>{t('common.cancel')}</button>
        <button type="button" className="vc-primary" onClick={go}>{t('export.continue')}</button>
      </div>
    </Dialog>
  );
}

function ArtefactRow({ artefact }: { artefact: Artefact }) {
  const { t } = useTranslation();
  const { state } = artefact;
  const copy = (path: string) => {
    writeClipboardText(path).then(() => showToast(t('export.pathCopied')), (error: unknown) => showToast(String(error), 'error'));
  };
  return (
    <li className="vc-artefact" data-artefact={artefact.kind} data-status={state.status}>
      <span className="vc-artefact-kind">{t(`export.artefact_${artefact.kind}`)}</span>
      <span className="vc-artefact-state">
        {state.status === 'running' && t('export.running')}
        {state.status === 'done' && <span className="vc-artefact-path">{state.path}</span>}
        {state.status === 'skipped' && t('export.skipped')}
        {state.status === 'error' && <span className="vc-artefact-error">{state.message}</span>}
      </span>
      {state.status === 'done' && (
        <button type="button" onClick={() => copy(state.path)}>{t('export.copyPath')}</button>
      )}
    </li>
  );
}

function ExportAllDialog() {
  const { t } = useTranslation();
  const all = useExportDialogs((s) => s.all);
  return (
    <Dialog title={t('export.exportAllTitle')} open={all !== null} onOpenChange={(open) => open || closeExportAll()}>
      <ul className="vc-stack vc-artefacts">
        {(all ?? []).map((artefact) => <ArtefactRow key={artefact.kind} artefact={artefact} />)}
      </ul>
    </Dialog>
  );
}
