// The Acknowledgements dialog: the fonts, then the packages, each with its
// version and licence; a licence's text opens on demand.
import { useTranslation } from 'react-i18next';
import { Dialog } from '../ui/Dialog';
import { type PackageLicence, closeAcknowledgements, useAcknowledgements } from './acknowledgements';

function Entry({ name, row }: { name: string; row: PackageLicence }) {
  const { t } = useTranslation();
  return (
    <li className="vc-licence" data-package={row.name}>
      <span className="vc-licence-name">{name}</span> <span className="vc-licence-version">{row.version}</span>{' '}
      <span className="vc-licence-id">{row.licence}</span>
      {row.text === null ? (
        <p className="vc-licence-missing">{t('about.noLicenceText')}</p>
      ) : (
        <details>
          <summary>{t('about.showLicence')}</summary>
          <pre className="vc-licence-text">{row.text}</pre>
        </details>
      )}
    </li>
  );
}

function Lists() {
  const { t } = useTranslation();
  const loaded = useAcknowledgements((s) => s.loaded);
  if (loaded.state === 'loading') return <p aria-busy="true">{t('about.loadingLicences')}</p>;
  if (loaded.state === 'failed') return <p role="alert">{loaded.text}</p>;
  return (
    <div className="vc-acknowledgements">
      <h3>{t('about.fonts')}</h3>
      <ul aria-label={t('about.fonts')}>
        {loaded.list.fonts.map((font) => <Entry key={font.name} name={font.family} row={font} />)}
      </ul>
      <h3>{t('about.packages')}</h3>
      <ul aria-label={t('about.packages')}>
        {loaded.list.packages.map((row) => <Entry key={row.name} name={row.name} row={row} />)}
      </ul>
    </div>
  );
}

export function Acknowledgements() {
  const { t } = useTranslation();
  const open = useAcknowledgements((s) => s.open);
  if (!open) return null;
  return (
    <Dialog
      title={t('about.acknowledgements')}
      description={t('about.acknowledgementsIntro')}
      open
      onOpenChange={(now) => now || closeAcknowledgements()}
    >
      <Lists />
    </Dialog>
  );
}
