// The Keyboard Shortcuts dialog lists exactly the rows this build's flags
// enable, group by group, and opens from the Help menu's action.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { runAction } from '../app/actions';
import { kEditingRows, kGeneralRows, registerShortcutRows } from '../app/shortcuts';
import { kAnnotateRows } from '../editor/cards/start';
import { LANGUAGES, bundledTexts } from '../i18n';
import { kTimelineRows } from '../timeline/keys';
import { FLAG_DEFAULTS, type Flags } from '../flags';
import { ShortcutsDialog, ShortcutsTable, useShortcutsDialog } from './ShortcutsDialog';
import { startShortcutsHelp } from './start';

const allOff = Object.fromEntries(Object.keys(FLAG_DEFAULTS).map((f) => [f, false])) as Flags;

let stops: (() => void)[] = [];
beforeEach(() => {
  stops = [
    registerShortcutRows([
      { group: 'Playback', action: 'play-pause', keys: ['Space'], flag: null },
      // One row behind a flag that is on by default, one behind a flag that is off.
      { group: 'Timeline', action: 'pause', keys: ['Alt+['], flag: 'VITE_VELLUMCAST_TIMELINE_TRIM' },
      { group: 'Annotate', action: 'pause', keys: ['m'], flag: 'VITE_VELLUMCAST_TUTORIAL_STEPS' },
    ]),
  ];
});

afterEach(() => {
  stops.forEach((stop) => stop());
  useShortcutsDialog.setState({ open: false });
});

// The rows shown: group, action text and keys, in order.
function shownRows(): string[] {
  return [...document.querySelectorAll('.vc-shortcuts-group')].flatMap((group) =>
    [...group.querySelectorAll('tr')].map((row) => `${group.getAttribute('data-group')}: ${row.textContent}`),
  );
}

const kEditingAndGeneral = [
  'Editing: UndoCtrl+Z',
  'Editing: RedoCtrl+Shift+Z',
  'Editing: Select all wordsCtrl+A',
  'Editing: Strike or restore the selectionBackspace, Delete',
  'Editing: Previous word←',
  'Editing: Next word→',
  'Editing: Extend by a word to the leftShift+←',
  'Editing: Extend by a word to the rightShift+→',
  "Editing: Extend to the paragraph's startShift+↑",
  "Editing: Extend to the paragraph's endShift+↓",
  'Editing: Jump to the startHome',
  'Editing: Jump to the endEnd',
  'Editing: Clear selection and caretEsc',
];
const kGeneral = [
  'General: New projectCtrl+N',
  'General: Open projectCtrl+O',
  'General: Import mediaCtrl+I',
  'General: Save asCtrl+Shift+S',
  'General: Export videoCtrl+E',
  'General: Export timelineCtrl+Shift+E',
  'General: PreferencesCtrl+,',
];

describe('the Keyboard Shortcuts dialog', () => {
  it.each([
    ['the default flags', FLAG_DEFAULTS as Flags, ['Playback: Play or pauseSpace', ...kEditingAndGeneral, 'Timeline: PauseAlt+[', ...kGeneral]],
    ['every flag off', allOff, ['Playback: Play or pauseSpace', ...kEditingAndGeneral, ...kGeneral]],
  ])('lists, for %s, exactly the rows they enable', (_, enabled, expected) => {
    render(<ShortcutsTable enabled={enabled} />);
    expect(shownRows()).toEqual(expected);
  });

  it('opens from the Help menu\'s action and closes on Esc', async () => {
    stops.push(startShortcutsHelp());
    render(<ShortcutsDialog />);
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => runAction('shortcuts-help', null, { breadcrumb: false }));
    const dialog = await screen.findByRole('dialog', { name: 'Keyboard Shortcuts' });
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('the rows\' texts', () => {
  it('names every row\'s action in every language', () => {
    const texts = bundledTexts();
    const actions = [...kEditingRows, ...kGeneralRows, ...kAnnotateRows, ...kTimelineRows].map((row) => row.action);
    for (const language of LANGUAGES) {
      const named = (texts[language].shortcuts as { action: Record<string, string> }).action;
      expect(actions.filter((action) => !named[action]), language).toEqual([]);
    }
  });
});
