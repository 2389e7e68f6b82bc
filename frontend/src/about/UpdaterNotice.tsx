// The updater notice: the check's answer, and for a newer release its version
// and notes with "Download and install", then "Restart now".
import { useTranslation } from 'react-i18next';
import { Dialog } from '../ui/Dialog';
import { ProgressBar } from '../ui/ProgressBar';
import { closeUpdaterNotice, downloadAndInstall, restartNow, useUpdater } from './updater';

function Body() {
  const { t } = useTranslation();
  const notice = useUpdater((s) => s.notice);
  switch (notice?.stage) {
    case undefined:
      return null;
    case 'checking':
      return <p aria-busy="true">{t('about.checking')}</p>;
    case 'upToDate':
      return <p role="status">{t('about.upToDate')}</p>;
    case 'failed':
      return <p role="alert" className="vc-about-error">{notice.text}</p>;
    case 'installing':
      return <ProgressBar label={t('about.installing', { version: notice.update.version })} fraction={null} />;
    case 'installed':
      return (
        <>
          <p role="status">{t('about.installed', { version: notice.update.version })}</p>
          <div className="vc-dialog-actions">
            <button type="button" className="vc-primary" onClick={() => void restartNow()}>
              {t('about.restartNow')}
            </button>
          </div>
        </>
      );
    case 'available':
      return (
        <>
          <p role="status">{t('about.available', { version: notice.update.version })}</p>
          {notice.update.notes !== '' && <p className="vc-about-notes">{notice.update.notes}</p>}
          <div className="vc-dialog-actions">
            <button type="button" className="vc-primary" onClick={() => void downloadAndInstall(notice.update)}>
              {t('about.downloadAndInstall')}
            </button>
          </div>
        </>
      );
  }
}

export function UpdaterNotice() {
  const { t } = useTranslation();
  const open = useUpdater((s) => s.notice !== null);
  if (!open) return null;
  return (
    <Dialog title={t('about.updatesTitle')} open onOpenChange={(now) => now || closeUpdaterNotice()}>
      <div className="vc-about-updater">
        <Body />
      </div>
    </Dialog>
  );
}
