// The models on this machine: their folder, what is present, the one chosen
// for transcription, and a download with its progress.
import { create } from 'zustand';
import { appDataDir } from '../bridge/host';
import { subscribe } from '../bridge/events';
import { request } from '../bridge/requests';
import { failed, failureText } from '../app/project';
import { i18n } from '../i18n';
import { showToast } from '../ui/Toast';
import { type CatalogueModel, catalogueModel, downloadUrl, kCatalogue } from './catalogue';

export type ModelStatus = 'present' | 'mismatched' | 'partial' | 'absent';

interface ModelsState {
  dir: string | null; // <application data folder>/models, once known
  statuses: Record<string, ModelStatus>;
  selected: string | null; // a present recogniser
  download: { modelId: string; fraction: number; indeterminate: boolean } | null;
  pickerOpen: boolean;
  suggested: string | null;
}

const kInitial: ModelsState = {
  dir: null, statuses: {}, selected: null, download: null, pickerOpen: false, suggested: null,
};

export const useModels = create<ModelsState>(() => kInitial);

// For tests: the state of a fresh page.
export function resetModels(): void {
  useModels.setState(kInitial);
}

export function isPresent(id: string): boolean {
  return useModels.getState().statuses[id] === 'present';
}

function isRecogniser(id: string): boolean {
  return catalogueModel(id)?.role === 'recogniser';
}

function readStatus(value: unknown): [string, ModelStatus] | null {
  if (typeof value !== 'object' || value === null) return null;
  const { model_id, status } = value as { model_id?: unknown; status?: unknown };
  if (typeof model_id !== 'string' || typeof status !== 'string') return null;
  return [model_id, status as ModelStatus];
}

// The chosen model stays while it is present; otherwise the first present
// recogniser of the catalogue.
function preselect(): void {
  const { selected, statuses } = useModels.getState();
  if (selected && statuses[selected] === 'present') return;
  const first = kCatalogue.find((m) => m.role === 'recogniser' && statuses[m.id] === 'present');
  useModels.setState({ selected: first?.id ?? null });
}

// At start: the folder, the retired model files pruned, and every model's status.
export async function startModels(): Promise<void> {
  let dir: string;
  try {
    dir = `${(await appDataDir()).replace(/\/+$/, '')}/models`;
  } catch (error) {
    console.warn(`[models] the application data folder is unknown: ${String(error)}`);
    return;
  }
  useModels.setState({ dir });
  const pruned = await request('pruneRetiredModels', { models_dir: dir });
  if (pruned.status !== 'ok') console.warn(`[models] pruneRetiredModels failed: ${JSON.stringify(pruned)}`);
  const result = await request('modelLocalStatuses', { models_dir: dir, model_ids: kCatalogue.map((m) => m.id) });
  if (result.status !== 'ok' || result.reply.kind !== 'modelStatuses') {
    console.warn(`[models] modelLocalStatuses failed: ${JSON.stringify(result)}`);
    return;
  }
  const statuses = Object.fromEntries(result.reply.statuses.map(readStatus).filter((s) => s !== null));
  useModels.setState({ statuses });
  preselect();
}

async function refreshStatus(id: string, dir: string): Promise<void> {
  const result = await request('modelLocalStatus', { model_id: id, models_dir: dir });
  if (result.status !== 'ok' || result.reply.kind !== 'modelStatus') return;
  const status = result.reply.status as ModelStatus;
  useModels.setState((s) => ({ statuses: { ...s.statuses, [id]: status } }));
  preselect();
}

// One download at a time; its bar follows downloadProgress, and afterwards the
// model's mark is asked again whatever the outcome.
export async function downloadModel(model: CatalogueModel): Promise<boolean> {
  const { dir, download } = useModels.getState();
  const url = downloadUrl(model);
  if (dir === null || url === null || download !== null) return false;
  useModels.setState({ download: { modelId: model.id, fraction: 0, indeterminate: true } });
  const stop = subscribe((event) => {
    if (event.event !== 'downloadProgress' || event.model_id !== model.id) return;
    useModels.setState({ download: { modelId: model.id, fraction: event.fraction, indeterminate: event.indeterminate } });
  });
  try {
    const step = failed(await request('modelDownload', { model_id: model.id, models_dir: dir, url }));
    if (!step.ok) showToast(failureText(step.failure), 'error');
    return step.ok;
  } finally {
    stop();
    useModels.setState({ download: null });
    await refreshStatus(model.id, dir);
  }
}

export function selectModel(id: string): void {
  if (isRecogniser(id) && isPresent(id)) useModels.setState({ selected: id });
}

// The picker, with a model suggested (by languageNotCovered) chosen when it
// is present and marked either way.
export function openPicker(suggested: string | null = null): void {
  if (suggested) selectModel(suggested);
  useModels.setState({ pickerOpen: true, suggested });
}

export function closePicker(): void {
  useModels.setState({ pickerOpen: false, suggested: null });
}

export function modelName(id: string | null): string {
  if (id === null) return i18n.t('models.noModel');
  return catalogueModel(id)?.name ?? id;
}
