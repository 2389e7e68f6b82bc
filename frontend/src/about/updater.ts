// The updater notice's flow ("menu://check-updates"): updater.check, then for
// a newer release updater.download_and_install, then process.restart. A build
// without an update endpoint answers the check with null ("up to date") and
// refuses the download with its own text, shown as any refusal is.
import { create } from 'zustand';
import { rejectionText, restartApp, updater } from '../bridge/host';
import type { Update } from '../bridge/plugins/updater';
import { isObject } from '../bridge/wire/json';

export type UpdaterNotice =
  | { stage: 'checking' }
  | { stage: 'upToDate' }
  | { stage: 'available'; update: Update }
  | { stage: 'installing'; update: Update }
  | { stage: 'installed'; update: Update }
  | { stage: 'failed'; text: string };

export const useUpdater = create<{ notice: UpdaterNotice | null }>(() => ({ notice: null }));

const show = (notice: UpdaterNotice | null) => useUpdater.setState({ notice });

function isUpdate(value: unknown): value is Update {
  return isObject(value) && typeof value.version === 'string' && typeof value.notes === 'string';
}

// Each step ends in the notice it leads to; a step of a notice that was
// closed or replaced meanwhile changes nothing.
async function step(from: UpdaterNotice, run: () => Promise<UpdaterNotice>): Promise<void> {
  show(from);
  let next: UpdaterNotice;
  try {
    next = await run();
  } catch (error) {
    next = { stage: 'failed', text: rejectionText(error) };
  }
  if (useUpdater.getState().notice === from) show(next);
}

export function checkForUpdates(): Promise<void> {
  return step({ stage: 'checking' }, async () => {
    const release = await (await updater()).check();
    if (release === null) return { stage: 'upToDate' };
    if (!isUpdate(release)) return { stage: 'failed', text: `unexpected updater.check answer ${JSON.stringify(release)}` };
    return { stage: 'available', update: release };
  });
}

export function downloadAndInstall(update: Update): Promise<void> {
  return step({ stage: 'installing', update }, async () => {
    await (await updater()).downloadAndInstall();
    return { stage: 'installed', update };
  });
}

export async function restartNow(): Promise<void> {
  try {
    await restartApp();
  } catch (error) {
    show({ stage: 'failed', text: rejectionText(error) });
  }
}

export function closeUpdaterNotice(): void {
  show(null);
}
