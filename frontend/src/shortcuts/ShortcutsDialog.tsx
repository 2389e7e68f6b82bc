// The Keyboard Shortcuts dialog: the shortcut table's rows that this build's
// flags enable, group by group. It opens from the Help menu and from the top
// bar's "?" button; Esc closes it.
import { create } from 'zustand';
import { useTranslation } from 'react-i18next';
import { type ShortcutGroup, type ShortcutRow, shortcutRows } from '../app/shortcuts';
import { type FlagName, flags } from '../flags';
import { Dialog } from '../ui/Dialog';
import { keyLabel } from './keys';
import './shortcuts.css';

export const useShortcutsDialog = create<{ open: boolean }>(() => ({ open: false }));

export const openShortcutsDialog = () => useShortcutsDialog.setState({ open: true });
const setOpen = (open: boolean) => useShortcutsDialog.setState({ open });

// The rows by group, in the table's order.
export function groupedRows(enabled: Readonly<Record<FlagName, boolean>>): [ShortcutGroup, ShortcutRow[]][] {
  const groups = new Map<ShortcutGroup, ShortcutRow[]>();
  for (const row of shortcutRows(enabled)) groups.set(row.group, [...(groups.get(row.group) ?? []), row]);
  return [...groups];
}

export function ShortcutsTable({ enabled = flags }: { enabled?: Readonly<Record<FlagName, boolean>> }) {
  const { t } = useTranslation();
  return (
    <div className="vc-shortcuts">
      {groupedRows(enabled).map(([group, rows]) => (
        <section key={group} className="vc-shortcuts-group" data-group={group}>
          <h3>{t(`shortcuts.group_${group}`)}</h3>
          <table>
            <tbody>
              {rows.map((row) => (
                <tr key={`${row.action} ${row.keys.join(' ')}`} data-action={row.action}>
                  <th scope="row">{t(`shortcuts.action.${row.action}`, { defaultValue: row.action })}</th>
                  <td>
                    {row.keys.map((k, i) => (
                      <span key={k}>
                        {i > 0 && ', '}
                        <kbd>{keyLabel(k)}</kbd>
                      </span>
                    ))}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ))}
    </div>
  );
}

export function ShortcutsDialog() {
  const { t } = useTranslation();
  const open = useShortcutsDialog((s) => s.open);
  return (
    <Dialog title={t('shortcuts.title')} open={open} onOpenChange={setOpen}>
      <ShortcutsTable />
    </Dialog>
  );
}

// The top bar's "?" button and the dialog it opens.
export function ShortcutsHelp() {
  const { t } = useTranslation();
  if (!flags.VITE_VELLUMCAST_SHORTCUTS_HELP) return null;
  return (
    <>
      <button type="button" className="vc-shortcuts-button" aria-label={t('shortcuts.title')} title={t('shortcuts.title')} onClick={openShortcutsDialog}>
        ?
      </button>
      <ShortcutsDialog />
    </>
  );
}
