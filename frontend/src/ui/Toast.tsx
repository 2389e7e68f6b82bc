// Short notices: any code may show one; each closes by itself after
// TOAST_DURATION_MS and is announced to screen readers as it appears.
import { Toast as RadixToast } from 'radix-ui';
import { create } from 'zustand';

export const TOAST_DURATION_MS = 2400;

export type ToastTone = 'info' | 'error';

// A button the toast offers; choosing it closes the toast.
export interface ToastAction {
  label: string;
  run: () => void;
}

interface ToastEntry {
  id: number;
  text: string;
  tone: ToastTone;
  action?: ToastAction;
}

interface ToastState {
  toasts: ToastEntry[];
  nextId: number;
}

const useToasts = create<ToastState>(() => ({ toasts: [], nextId: 1 }));

export function showToast(text: string, tone: ToastTone = 'info', action?: ToastAction): void {
  useToasts.setState((s) => ({
    toasts: [...s.toasts, { id: s.nextId, text, tone, ...(action ? { action } : {}) }],
    nextId: s.nextId + 1,
  }));
}

function dismiss(id: number): void {
  useToasts.setState((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
}

export function Toaster() {
  const toasts = useToasts((s) => s.toasts);
  return (
    <RadixToast.Provider duration={TOAST_DURATION_MS} swipeDirection="down">
      {toasts.map((toast) => (
        <RadixToast.Root
          key={toast.id}
          className="vc-toast"
          data-tone={toast.tone}
          type={toast.tone === 'error' ? 'foreground' : 'background'}
          onOpenChange={(open) => open || dismiss(toast.id)}
        >
          <RadixToast.Description>{toast.text}</RadixToast.Description>
          {toast.action && (
            <RadixToast.Action className="vc-toast-action" altText={toast.action.label} onClick={toast.action.run}>
              {toast.action.label}
            </RadixToast.Action>
          )}
        </RadixToast.Root>
      ))}
      <RadixToast.Viewport className="vc-stack vc-toast-viewport" />
    </RadixToast.Provider>
  );
}
