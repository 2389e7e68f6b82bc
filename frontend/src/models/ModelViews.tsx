// The model picker and the download bar.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { formatLanguage } from '../i18n/format';
import { Dialog } from '../ui/Dialog';
import { ProgressBar } from '../ui/ProgressBar';
import { type CatalogueModel, downloadUrl, kCatalogue } from './catalogue';
import { closePicker, downloadModel, modelName, selectModel, useModels } from './models';
import './models.css';

function Languages({ model }: { model: CatalogueModel }) {
  const { t } = useTranslation();
  const [first] = model.languages;
  if (model.languages.length === 1 && first) return <>{t('models.languagesOne', { language: formatLanguage(first) })}</>;
  return <>{t('models.languagesMany', { count: model.languages.length })}</>;
}

// What a model that is not ready offers: a download when it has an address,
// else a plain word of why it cannot be had.
function Availability({ model }: { model: CatalogueModel }) {
  const { t } = useTranslation();
  const status = useModels((s) => s.statuses[model.id]);
  const busy = useModels((s) => s.download !== null);
  if (status === 'present') return <span className="vc-model-status">{t('models.present')}</span>;
  if (model.builtIn) return <span className="vc-model-status">{t('models.builtInMissing')}</span>;
  if (downloadUrl(model) === null) return <span className="vc-model-status">{t('models.notAvailable')}</span>;
  return (
    <span className="vc-model-status">
      {t(`models.${status ?? 'absent'}`)}{' '}
      <button type="button" disabled={busy} onClick={() => void downloadModel(model)}>
        {t('models.download')}
      </button>
    </span>
  );
}

export function DownloadBar() {
  const { t } = useTranslation();
  const download = useModels((s) => s.download);
  if (!download) return null;
  const label = t('models.downloading', { name: modelName(download.modelId) });
  return <ProgressBar label={label} fraction={download.indeterminate ? null : download.fraction} />;
}

export interface ModelPickerProps {
  onChosen: (modelId: string) => void;
  children?: ReactNode; // the transcription's own choices, under the list
}

export function ModelPicker({ onChosen, children }: ModelPickerProps) {
  const { t } = useTranslation();
  const { pickerOpen, selected, statuses, suggested } = useModels();
  if (!pickerOpen) return null;
  const recognisers = kCatalogue.filter((m) => m.role === 'recogniser');
  const use = () => {
    closePicker();
    if (selected) onChosen(selected);
  };
  return (
    <Dialog title={t('models.pickerTitle')} description={t('models.pickerText')} open onOpenChange={(open) => open || closePicker()}>
      <ul className="vc-model-list" role="radiogroup" aria-label={t('models.pickerTitle')}>
        {recognisers.map((model) => (
          <li key={model.id} data-model={model.id}>
            <label>
              <input
                type="radio"
                name="vc-model"
                checked={selected === model.id}
                disabled={statuses[model.id] !== 'present'}
                onChange={() => selectModel(model.id)}
              />
              <span className="vc-model-name">{model.name}</span>
              {suggested === model.id && <span className="vc-model-suggested">{t('models.suggested')}</span>}
            </label>
            <span className="vc-model-languages"><Languages model={model} /></span>
            <Availability model={model} />
          </li>
        ))}
      </ul>
      <DownloadBar />
      {selected === null && <p className="vc-model-none">{t('models.noneReady')}</p>}
      {children}
      <div className="vc-dialog-actions">
        <button type="button" onClick={closePicker}>{t('common.cancel')}</button>
        <button type="button" className="vc-primary" disabled={selected === null} onClick={use}>
          {t('models.use')}
        </button>
      </div>
    </Dialog>
  );
}
