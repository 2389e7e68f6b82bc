// Every file dialog of the page: each has a key, and a group it shares a
// folder with, so that it opens where the last one of its kind was answered.
// Remembering is a convenience: when the shell cannot say or keep a folder,
// the dialog opens anyway, without one.
import { type DialogOptions, type OpenDialogOptions, openDialog, saveDialog } from '../bridge/host';
import { getDialogDir, setDialogDir } from '../bridge/shell';

export const kDialogGroups = {
  openProject: 'project',
  importMedia: 'media',
  importMarkers: 'media',
  importOverlay: 'media',
  exportVideo: 'export',
  exportAudio: 'export',
  exportCaptions: 'export',
  exportTimeline: 'export',
  exportChapters: 'export',
  exportAll: 'export',
} as const;

export type DialogKey = keyof typeof kDialogGroups;

// The folder of a chosen file: everything before its last separator.
export function folderOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut <= 0 ? '/' : path.slice(0, cut);
}

async function rememberedFolder(key: DialogKey): Promise<string | null> {
  try {
    return await getDialogDir(key, kDialogGroups[key]);
  } catch (error) {
    console.warn(`[dialogs] get_dialog_dir ${key} failed: ${String(error)}`);
    return null;
  }
}

function remember(key: DialogKey, path: string): void {
  setDialogDir(key, kDialogGroups[key], folderOf(path)).catch((error: unknown) => {
    console.warn(`[dialogs] set_dialog_dir ${key} failed: ${String(error)}`);
  });
}

// An open dialog in the remembered folder; the chosen file's folder is kept.
export async function chooseFileToOpen(key: DialogKey, options: OpenDialogOptions = {}): Promise<string | null> {
  const folder = await rememberedFolder(key);
  const path = await openDialog({ ...options, ...(folder ? { defaultPath: folder } : {}) });
  if (path) remember(key, path);
  return path;
}

// A save dialog in the remembered folder, offering `fileName` there.
export async function chooseFileToSave(key: DialogKey, fileName: string, options: DialogOptions = {}): Promise<string | null> {
  const folder = await rememberedFolder(key);
  const path = await saveDialog({ ...options, defaultPath: folder ? `${folder.replace(/\/+$/, '')}/${fileName}` : fileName });
  if (path) remember(key, path);
  return path;
}
