import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { inHost } from '../bridge/host';
import { App } from './App';
import { pageFor, windowLabel } from './page';
import { applyStartPreferences } from './preferences';
import { Splash } from './Splash';

// Errors and breadcrumbs go to the native crash reporter; the bridge is a
// chunk of its own, loaded once the page has started.
export function startCrashBridge(search: string): void {
  if (!inHost()) return;
  const label = windowLabel(search) ?? 'main';
  void import('../bridge/crash').then((crash) => crash.installCrashBridge(label));
}

// Renders the window's page once its appearance and language are known.
export async function startPage(root: HTMLElement, search: string): Promise<void> {
  await applyStartPreferences();
  const page = pageFor(search);
  createRoot(root).render(<StrictMode>{page === 'splash' ? <Splash /> : <App />}</StrictMode>);
}
