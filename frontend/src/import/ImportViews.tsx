// What an import shows: its bar, the replace confirmation, and the prompt of
// a project that holds no recording yet.
import { useTranslation } from 'react-i18next';
import { runAction } from '../app/actions';
import { Dialog } from '../ui/Dialog';
import { ProgressBar } from '../ui/ProgressBar';
import { kAudioExtensions, kVideoExtensions } from './formats';
import { type ReplaceChoice, useImport } from './importFlow';
import './import.css';

export function ImportBar() {
  const { t } = useTranslation();
  const running = useImport((s) => s.running);
  if (!running) return null;
  return (
    <div className="vc-import-bar" role="status">
      <ProgressBar label={t('import.importing', { file: running.file })} fraction={running.fraction} />
    </div>
  );
}

const kChoices: { choice: ReplaceChoice; text: string }[] = [
  { choice: 'new-project', text: 'import.newProject' },
  { choice: 'replace', text: 'import.replace' },
  { choice: 'cancel', text: 'common.cancel' },
];

export function ReplaceDialog() {
  const { t } = useTranslation();
  const confirming = useImport((s) => s.confirming);
  if (!confirming) return null;
  const text = confirming.current
    ? t('import.replaceText', { file: confirming.current })
    : t('import.replaceTextUnnamed');
  return (
    <Dialog
      title={t('import.replaceTitle')}
      description={text}
      open
      onOpenChange={(open) => open || confirming.answer('cancel')}
    >
      <div className="vc-dialog-actions">
        {kChoices.map(({ choice, text: label }) => (
          <button key={choice} type="button" onClick={() => confirming.answer(choice)}>
            {t(label)}
          </button>
        ))}
      </div>
    </Dialog>
  );
}

// In place of the reader while the project holds no recording.
export function ImportPrompt() {
  const { t } = useTranslation();
  return (
    <section className="vc-empty vc-import-prompt" aria-labelledby="vc-import-prompt-title">
      <h1 id="vc-import-prompt-title">{t('import.promptTitle')}</h1>
      <button type="button" className="vc-primary" onClick={() => runAction('import-media')}>
        {t('import.promptButton')}
      </button>
      <p>{t('import.dropHint')}</p>
      <p className="vc-import-formats">
        {t('import.formats', { video: kVideoExtensions.join(', '), audio: kAudioExtensions.join(', ') })}
      </p>
    </section>
  );
}

// Under the window's top bar: the import bar and the replace confirmation.
export function ImportStatus() {
  return (
    <>
      <ImportBar />
      <ReplaceDialog />
    </>
  );
}
