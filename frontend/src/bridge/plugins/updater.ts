import { invokeHost } from '../host';

export interface Update {
  version: string;
  notes: string;
}

// A newer release, or null when this one is the newest.
export function check(): Promise<Update | null> {
  return invokeHost('updater.check');
}

export function download(): Promise<void> {
  return invokeHost('updater.download');
}

export function install(): Promise<void> {
  return invokeHost('updater.install');
}

export function downloadAndInstall(): Promise<void> {
  return invokeHost('updater.download_and_install');
}
