// A modal dialog: focus stays inside, Esc closes it, and focus goes back to
// the control that opened it.
import { Dialog as RadixDialog } from 'radix-ui';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export interface DialogProps {
  title: string;
  description?: string;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  trigger?: ReactNode; // one focusable element that opens the dialog
  children?: ReactNode;
}

export function Dialog({ title, description, open, onOpenChange, trigger, children }: DialogProps) {
  const { t } = useTranslation();
  const controlled = open === undefined ? {} : { open };
  return (
    <RadixDialog.Root {...controlled} onOpenChange={onOpenChange}>
      {trigger && <RadixDialog.Trigger asChild>{trigger}</RadixDialog.Trigger>}
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="vc-dialog-overlay" />
        <RadixDialog.Content
          className="vc-dialog"
          {...(description ? {} : { 'aria-describedby': undefined })}
        >
          <RadixDialog.Title className="vc-dialog-title">{title}</RadixDialog.Title>
          {description && (
            <RadixDialog.Description className="vc-dialog-description">
              {description}
            </RadixDialog.Description>
          )}
          {children}
          <RadixDialog.Close className="vc-dialog-close" aria-label={t('common.close')}>
            ×
          </RadixDialog.Close>
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
