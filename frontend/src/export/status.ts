// The export status, one for the whole page: whether a video or audio export
// runs, its stage, and the fraction while it encodes. The engine may run
// exports side by side; the status follows the newest, and goes back to idle
// when the last one ends, however it ends.
import { create } from 'zustand';
import { subscribe } from '../bridge/events';
import type { ExportProgressEvent } from '../bridge/wire/events';

export const kExportStages = ['audioPrerender', 'encoding', 'finalizing'] as const;
export type ExportStage = (typeof kExportStages)[number];

export interface ExportStatus {
  running: boolean;
  stage: ExportStage | null;
  fraction: number | null; // only while encoding, 0..1
}

const kIdle: ExportStatus = { running: false, stage: null, fraction: null };

export const useExportStatus = create<ExportStatus>(() => kIdle);

let running = 0;
let stopListening: (() => void) | null = null;

export function statusAfter(status: ExportStatus, event: Pick<ExportProgressEvent, 'fraction' | 'stage'>): ExportStatus {
  const stage = (kExportStages as readonly unknown[]).includes(event.stage) ? (event.stage as ExportStage) : status.stage;
  const fraction = stage === 'encoding' && Number.isFinite(event.fraction) ? Math.min(1, Math.max(0, event.fraction)) : null;
  return { running: true, stage, fraction };
}

// Marks an export as begun; the function given back marks it ended.
export function exportBegun(): () => void {
  running++;
  useExportStatus.setState({ running: true, stage: null, fraction: null });
  stopListening ??= subscribe((event) => {
    if (event.event === 'exportProgress') useExportStatus.setState((s) => statusAfter(s, event));
  });
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    if (--running > 0) return;
    stopListening?.();
    stopListening = null;
    useExportStatus.setState(kIdle, true);
  };
}

// For tests: no export running.
export function resetExportStatus(): void {
  running = 0;
  stopListening?.();
  stopListening = null;
  useExportStatus.setState(kIdle, true);
}
