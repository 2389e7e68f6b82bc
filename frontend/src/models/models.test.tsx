import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { kCoreEvent } from '../bridge/events';
import { type FakeHost, installFakeHost } from '../testing/fakeHost';
import { ModelPicker } from './ModelViews';
import { type CatalogueModel, downloadUrl, kCatalogue } from './catalogue';
import { downloadModel, openPicker, resetModels, startModels, useModels } from './models';

const ok = (payload: object) => ({ id: 0, status: 'ok', payload });
const statuses = (present: string[]) =>
  ok({ kind: 'modelStatuses', statuses: kCatalogue.map((m) => ({ model_id: m.id, status: present.includes(m.id) ? 'present' : 'absent', bytes_downloaded: null })) });

function host(answers: Record<string, unknown>): FakeHost {
  const fake = installFakeHost();
  const all: Record<string, unknown> = { pruneRetiredModels: ok({ kind: 'retiredModelsPruned', removed: [], errors: [] }), ...answers };
  fake.handle('ipc', (args) => all[(args as { request: { op: string } }).request.op] ?? ok({ kind: 'ack' }));
  return fake.answer('path.app_data_dir', '/home/u/.local/share/com.vellumcast.desktop/');
}

const requests = (fake: FakeHost) => fake.invokesOf('ipc').map((a) => (a as { request: object }).request);

afterEach(resetModels);

describe('the models at start', () => {
  it('prunes, asks every status in <app data>/models, and preselects the first present recogniser', async () => {
    const fake = host({
      modelLocalStatuses: statuses(['wespeaker-resnet34-lm', 'pocketsphinx-en-us']),
    });
    await startModels();
    const dir = '/home/u/.local/share/com.vellumcast.desktop/models';
    expect(requests(fake)).toEqual([
      { id: expect.any(Number), op: 'pruneRetiredModels', models_dir: dir },
      { id: expect.any(Number), op: 'modelLocalStatuses', models_dir: dir, model_ids: kCatalogue.map((m) => m.id) },
    ]);
    expect(useModels.getState().selected).toBe('pocketsphinx-en-us');
  });

  it('preselects nothing when no recogniser is present', async () => {
    host({ modelLocalStatuses: statuses(['lid-ecapa']) });
    await startModels();
    expect(useModels.getState().selected).toBeNull();
  });
});

describe('the model table', () => {
  it('ships no address, so every model but a present one says it is not available here', async () => {
    host({ modelLocalStatuses: statuses(['pocketsphinx-en-us']) });
    await startModels();
    expect(kCatalogue.map(downloadUrl)).toEqual(kCatalogue.map(() => null));
    act(() => openPicker());
    render(<ModelPicker onChosen={() => undefined} />);
    const row = (id: string) => document.querySelector(`[data-model="${id}"]`)!;
    expect(row('large-v3')).toHaveTextContent('Not available in this build');
    expect(row('pocketsphinx-en-us')).toHaveTextContent('Ready');
    expect(screen.queryByRole('button', { name: 'Download' })).toBeNull();
  });

  it.each([
    ['https://models.example/a.bin', 'https://models.example/a.bin'],
    ['http://models.example/a.bin', null],
    ['file:///tmp/a.bin', null],
    ['not a url', null],
  ])('sends the address %s as %s', (url, sent) => {
    expect(downloadUrl({ ...kCatalogue[0]!, url })).toBe(sent);
  });
});

describe('a download', () => {
  const model: CatalogueModel = { ...kCatalogue[0]!, url: 'https://models.example/large-v3.bin' };

  it('sends modelDownload, follows downloadProgress, then refreshes that model', async () => {
    let finish!: (answer: unknown) => void;
    const fake = host({});
    fake.handle('ipc', (args) => {
      const request = (args as { request: { op: string } }).request;
      if (request.op === 'modelDownload') return new Promise((resolve) => (finish = resolve));
      if (request.op === 'modelLocalStatus') return ok({ kind: 'modelStatus', model_id: 'large-v3', status: 'present', bytes_downloaded: null });
      if (request.op === 'pruneRetiredModels') return ok({ kind: 'retiredModelsPruned', removed: [], errors: [] });
      return statuses([]);
    });
    await startModels();
    act(() => openPicker());
    render(<ModelPicker onChosen={() => undefined} />);
    const downloading = downloadModel(model);
    await act(async () => {});
    for (const [progress, shown] of [
      [{ fraction: 0.42, indeterminate: false }, 'Downloading Whisper large v3 — 42%'],
      [{ fraction: 0, indeterminate: true }, 'Downloading Whisper large v3…'],
    ] as const) {
      act(() => fake.emit(kCoreEvent, { event: 'downloadProgress', model_id: 'large-v3', ...progress }));
      const bar = screen.getByRole('progressbar');
      expect(bar).toHaveAccessibleName(shown);
      expect(bar).toHaveAttribute('data-state', progress.indeterminate ? 'indeterminate' : 'loading');
    }
    await act(async () => {
      finish(ok({ kind: 'modelDownloaded', model_id: 'large-v3' }));
      await downloading;
    });
    const sent = requests(fake).slice(2).map((r) => {
      const { id: _, ...rest } = r as { id: number };
      return rest;
    });
    const dir = '/home/u/.local/share/com.vellumcast.desktop/models';
    expect(sent).toEqual([
      { op: 'modelDownload', model_id: 'large-v3', models_dir: dir, url: 'https://models.example/large-v3.bin' },
      { op: 'modelLocalStatus', model_id: 'large-v3', models_dir: dir },
    ]);
    expect(useModels.getState().statuses['large-v3']).toBe('present');
    expect(screen.queryByRole('progressbar')).toBeNull();
  });
});
