// The import's part of the main window's life: the import-media action (the
// menu, Mod+I, the prompt's button and file drops all run it) and the prompt
// shown in place of the reader while the project holds no recording.
import { registerAction } from '../app/actions';
import { registerEditorBody } from '../editor/extensions';
import { flags } from '../flags';
import { ImportPrompt } from './ImportViews';
import { importMediaAction } from './importFlow';

export function startImport(): () => void {
  const stops = [registerAction('import-media', importMediaAction)];
  if (flags.VITE_VELLUMCAST_EMPTY_IMPORT) {
    stops.push(registerEditorBody('import', (s) => (s.load === 'empty' && s.source?.source_id === null ? ImportPrompt : null)));
  }
  return () => stops.forEach((stop) => stop());
}
