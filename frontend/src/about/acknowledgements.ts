// The Acknowledgements dialog's list: the bundled packages and fonts, each
// with its version and licence, read once from the JSON asset the build
// writes (tools/licences.ts).
import { create } from 'zustand';
import address from 'virtual:licences';
import { isObject } from '../bridge/wire/json';
import type { LicenceList } from '../../tools/licences';

export type { PackageLicence } from '../../tools/licences';

type Loaded = { state: 'loading' } | { state: 'ready'; list: LicenceList } | { state: 'failed'; text: string };

export const useAcknowledgements = create<{ open: boolean; loaded: Loaded }>(() => ({
  open: false,
  loaded: { state: 'loading' },
}));

function isLicenceList(value: unknown): value is LicenceList {
  return isObject(value) && Array.isArray(value.packages) && Array.isArray(value.fonts);
}

export async function readLicenceList(from: string = address): Promise<LicenceList> {
  const response = await fetch(from);
  if (!response.ok) throw new Error(`${from}: ${response.status} ${response.statusText}`);
  const list: unknown = await response.json();
  if (!isLicenceList(list)) throw new Error(`${from} holds no licence list`);
  return list;
}

// Opens the dialog; the list is read on the first opening, and again after a
// failed read.
export async function openAcknowledgements(): Promise<void> {
  useAcknowledgements.setState({ open: true });
  if (useAcknowledgements.getState().loaded.state === 'ready') return;
  useAcknowledgements.setState({ loaded: { state: 'loading' } });
  try {
    useAcknowledgements.setState({ loaded: { state: 'ready', list: await readLicenceList() } });
  } catch (error) {
    useAcknowledgements.setState({ loaded: { state: 'failed', text: String(error) } });
  }
}

export function closeAcknowledgements(): void {
  useAcknowledgements.setState({ open: false });
}
