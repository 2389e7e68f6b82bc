// The Help menu's Keyboard Shortcuts item opens the dialog (when this build has it).
import { registerAction } from '../app/actions';
import { flags } from '../flags';
import { openShortcutsDialog } from './ShortcutsDialog';

export function startShortcutsHelp(): () => void {
  if (!flags.VITE_VELLUMCAST_SHORTCUTS_HELP) return () => undefined;
  return registerAction('shortcuts-help', openShortcutsDialog);
}
