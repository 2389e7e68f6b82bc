// The page's keyboard shortcuts: one table of rows {group, action, keys,
// flag}, which the Shortcuts dialog lists and the window's key listener
// reads. Rows of later screens are added with registerShortcutRows; each
// row's action runs through the action registry (actions.ts), so a key and
// a menu item that do the same thing share one handler.
//
// Keys are written "Mod+Shift+Alt+<key>", the key as KeyboardEvent.key names
// it ("z", "ArrowLeft", "Backspace", ","), "Space" for the space bar. Mod is
// Ctrl here (and ⌘ on a Mac keyboard).
import { type FlagName, flags } from '../flags';
import { type ActionId, hasAction, runAction } from './actions';

export type ShortcutGroup = 'Playback' | 'Editing' | 'Annotate' | 'Timeline' | 'General';

export interface ShortcutRow {
  group: ShortcutGroup;
  action: ActionId;
  keys: readonly string[];
  // The build flag the row needs, or null when it is always there.
  flag: FlagName | null;
  // Runs without a breadcrumb (moves of the caret).
  quiet?: boolean;
}

export const kEditingRows: readonly ShortcutRow[] = [
  { group: 'Editing', action: 'undo', keys: ['Mod+z'], flag: null },
  { group: 'Editing', action: 'redo', keys: ['Mod+Shift+z'], flag: null },
  { group: 'Editing', action: 'select-all', keys: ['Mod+a'], flag: null, quiet: true },
  { group: 'Editing', action: 'strike', keys: ['Backspace', 'Delete'], flag: null },
  { group: 'Editing', action: 'caret-prev-word', keys: ['ArrowLeft'], flag: null, quiet: true },
  { group: 'Editing', action: 'caret-next-word', keys: ['ArrowRight'], flag: null, quiet: true },
  { group: 'Editing', action: 'extend-prev-word', keys: ['Shift+ArrowLeft'], flag: null, quiet: true },
  { group: 'Editing', action: 'extend-next-word', keys: ['Shift+ArrowRight'], flag: null, quiet: true },
  { group: 'Editing', action: 'extend-prev-paragraph', keys: ['Shift+ArrowUp'], flag: null, quiet: true },
  { group: 'Editing', action: 'extend-next-paragraph', keys: ['Shift+ArrowDown'], flag: null, quiet: true },
  { group: 'Editing', action: 'caret-start', keys: ['Home'], flag: null, quiet: true },
  { group: 'Editing', action: 'caret-end', keys: ['End'], flag: null, quiet: true },
  { group: 'Editing', action: 'clear-selection', keys: ['Escape'], flag: null, quiet: true },
];

export const kGeneralRows: readonly ShortcutRow[] = [
  { group: 'General', action: 'new-project', keys: ['Mod+n'], flag: null },
  { group: 'General', action: 'open-project', keys: ['Mod+o'], flag: null },
  { group: 'General', action: 'import-media', keys: ['Mod+i'], flag: null },
  { group: 'General', action: 'save-as', keys: ['Mod+Shift+s'], flag: null },
  { group: 'General', action: 'export-video', keys: ['Mod+e'], flag: null },
  { group: 'General', action: 'export-timeline', keys: ['Mod+Shift+e'], flag: null },
  { group: 'General', action: 'preferences', keys: ['Mod+,'], flag: null },
];

const kGroupOrder: readonly ShortcutGroup[] = ['Playback', 'Editing', 'Annotate', 'Timeline', 'General'];

let added: ShortcutRow[] = [];

// Adds rows to the table; the function given back takes them off again.
export function registerShortcutRows(rows: readonly ShortcutRow[]): () => void {
  const mine = [...rows];
  added = [...added, ...mine];
  return () => {
    added = added.filter((row) => !mine.includes(row));
  };
}

// The whole table as the build's flags enable it, group by group in the
// dialog's order, each group's rows in the order they were added.
export function shortcutRows(enabled: Readonly<Record<FlagName, boolean>> = flags): ShortcutRow[] {
  const all = [...kEditingRows, ...kGeneralRows, ...added].filter((row) => row.flag === null || enabled[row.flag]);
  return kGroupOrder.flatMap((group) => all.filter((row) => row.group === group));
}

interface Chord {
  mod: boolean;
  shift: boolean;
  alt: boolean;
  key: string; // lower case for one character
}

export function parseKeys(keys: string): Chord {
  const parts = keys.split('+');
  // "Mod++" would be Mod and "+"; an empty last part is the plus key.
  const last = parts.pop() || '+';
  const key = last === 'Space' ? ' ' : last;
  return {
    mod: parts.includes('Mod'),
    shift: parts.includes('Shift'),
    alt: parts.includes('Alt'),
    key: key.length === 1 ? key.toLowerCase() : key,
  };
}

type KeyFacts = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;

export function chordMatches(chord: Chord, event: KeyFacts): boolean {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  return (
    key === chord.key &&
    chord.mod === (event.ctrlKey || event.metaKey) &&
    chord.shift === event.shiftKey &&
    chord.alt === event.altKey
  );
}

// The row a key press stands for, among the enabled rows.
export function shortcutFor(event: KeyFacts, rows: readonly ShortcutRow[] = shortcutRows()): ShortcutRow | null {
  return rows.find((row) => row.keys.some((k) => chordMatches(parseKeys(k), event))) ?? null;
}

const kTextInputTypes = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number', '']);

// Where typing goes to text: inputs that take text, text areas and editable content.
export function isTextField(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return kTextInputTypes.has(element.type);
  if (element instanceof HTMLSelectElement) return false;
  return element instanceof HTMLElement && element.isContentEditable;
}

// The window's shortcuts run their actions: a key is handled only when the
// focus is not in a text field (Esc always) nor in a dialog, and only when its
// action has a handler; a handled key's default is prevented. The function given back
// stops listening.
export function listenShortcuts(target: Window = window): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing) return;
    const row = shortcutFor(event);
    if (!row || !hasAction(row.action)) return;
    if (event.key !== 'Escape' && isTextField(document.activeElement)) return;
    // An open dialog keeps the focus, and its keys are its own.
    if (document.activeElement?.closest('[role="dialog"], [role="alertdialog"]')) return;
    event.preventDefault();
    runAction(row.action, null, { breadcrumb: !row.quiet });
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
