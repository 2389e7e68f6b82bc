// Importing a recording into the open project, for the first file only ("A
// project holds one file"): checkImportSupport, getImportImpact, the replace
// confirmation when the project has work, then importMedia, with a new
// untitled project when none is open.
import { create } from 'zustand';
import { emitAppEvent } from '../app/appEvents';
import { type Failure, type Step, closeCurrent, failed, failureText, fileName, newUntitled } from '../app/project';
import { chooseFileToOpen } from '../app/files';
import { subscribe } from '../bridge/events';
import { reloadTranscript } from '../editor/store';
import { request } from '../bridge/requests';
import type { ImportedReply } from '../bridge/wire/replies';
import { i18n } from '../i18n';
import { showToast } from '../ui/Toast';
import { kImportExtensions } from './formats';

export type ReplaceChoice = 'new-project' | 'replace' | 'cancel';

interface ImportState {
  running: { file: string; fraction: number } | null;
  // The replace confirmation, while it waits for the user.
  confirming: { current: string; answer: (choice: ReplaceChoice) => void } | null;
}

export const useImport = create<ImportState>(() => ({ running: null, confirming: null }));

export type ImportOutcome = 'imported' | 'refused' | 'cancelled' | 'failed';

const kNoProjectOpen = 'no_project_open';

function noProjectOpen(step: Step | Imported): boolean {
  return !step.ok && 'error' in step.failure && step.failure.error.code === kNoProjectOpen;
}

function showFailure(failure: Failure): void {
  showToast(failureText(failure), 'error');
}

// The user's choice; closing the dialog is Cancel.
function askReplace(currentPath: string | null): Promise<ReplaceChoice> {
  return new Promise((resolve) => {
    useImport.setState({
      confirming: {
        current: currentPath ? fileName(currentPath) : '',
        answer: (choice) => {
          useImport.setState({ confirming: null });
          resolve(choice);
        },
      },
    });
  });
}

// Whether the import may go on, after the confirmation when the project has
// work to lose; no_project_open means there is none.
async function mayReplace(path: string): Promise<boolean> {
  const impact = await request('getImportImpact', { path });
  if (impact.status !== 'ok' || impact.reply.kind !== 'importImpact') {
    const step = failed(impact);
    if (noProjectOpen(step)) return true;
    if (!step.ok) showFailure(step.failure);
    return false;
  }
  if (!impact.reply.has_work) return true;
  const choice = await askReplace(impact.reply.current_source_path);
  if (choice === 'cancel') return false;
  if (choice === 'replace') return true;
  for (const step of [closeCurrent, newUntitled]) {
    const done = await step();
    if (!done.ok) {
      showFailure(done.failure);
      return false;
    }
  }
  return true;
}

type Imported = { ok: true; reply: ImportedReply } | { ok: false; failure: Failure };

async function sendImport(path: string): Promise<Imported> {
  const result = await request('importMedia', { path });
  if (result.status !== 'ok') return failed(result) as Imported;
  // The envelope reader lets through only the kinds importMedia answers with.
  return { ok: true, reply: result.reply as ImportedReply };
}

// importMedia, and once more in a new untitled project when none was open;
// never a third time.
async function importMedia(path: string): Promise<Imported> {
  const first = await sendImport(path);
  if (first.ok || !noProjectOpen(first)) return first;
  const made = await newUntitled();
  if (!made.ok) return made;
  return sendImport(path);
}

// The import bar follows importProgress while the import runs.
async function importWithProgress(path: string): Promise<ImportOutcome> {
  useImport.setState({ running: { file: fileName(path), fraction: 0 } });
  const stop = subscribe((event) => {
    if (event.event !== 'importProgress') return;
    useImport.setState((s) => (s.running ? { running: { ...s.running, fraction: event.fraction } } : s));
  });
  try {
    const outcome = await importMedia(path);
    if (!outcome.ok) {
      showFailure(outcome.failure);
      return 'failed';
    }
    imported(outcome.reply);
    return 'imported';
  } finally {
    stop();
    useImport.setState({ running: null });
  }
}

// The editor shows the new source (and no words yet); the transcription that
// "imported" starts takes over the body at once.
function imported(reply: ImportedReply): void {
  emitAppEvent('imported', reply);
  void reloadTranscript();
}

export async function importFile(path: string): Promise<ImportOutcome> {
  if (useImport.getState().running || useImport.getState().confirming) {
    showToast(i18n.t('import.busy'), 'error');
    return 'refused';
  }
  // With no project open the engine cannot look at the file yet; the import
  // makes a project and asks again.
  const support = failed(await request('checkImportSupport', { path }));
  if (!support.ok && !noProjectOpen(support)) {
    showFailure(support.failure);
    return 'refused';
  }
  if (!(await mayReplace(path))) return 'cancelled';
  return importWithProgress(path);
}

// The first of the given paths (a drop's list, or one chosen path). A path the
// host could not read as text comes as an object and cannot be sent.
export async function importPaths(paths: unknown): Promise<ImportOutcome> {
  const first = Array.isArray(paths) ? (paths as unknown[])[0] : paths;
  if (typeof first === 'string' && first !== '') return importFile(first);
  showToast(i18n.t('import.unreadablePath'), 'error');
  return 'refused';
}

export async function chooseAndImport(): Promise<ImportOutcome | null> {
  let path: string | null;
  try {
    path = await chooseFileToOpen('importMedia', {
      title: i18n.t('import.chooseTitle'),
      filters: [{ name: i18n.t('import.recordings'), extensions: [...kImportExtensions] }],
    });
  } catch (error) {
    showToast(String(error), 'error');
    return null;
  }
  return path ? importFile(path) : null;
}

// The import-media action: the dropped paths when there are some, else the
// file dialog.
export async function importMediaAction(payload: unknown): Promise<void> {
  await (Array.isArray(payload) && payload.length > 0 ? importPaths(payload) : chooseAndImport());
}
