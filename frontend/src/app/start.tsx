import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { inHost } from '../bridge/host';
import { App } from './App';
import { startMainWindow } from './mainWindow';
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

// Renders the window's page once its appearance and language are known; the
// application then decides what the main window opens on. The function given
// back takes the page down again (a test's page).
export async function startPage(root: HTMLElement, search: string): Promise<() => void> {
  await applyStartPreferences();
  const page = pageFor(search);
  const react = createRoot(root);
  react.render(<StrictMode>{page === 'splash' ? <Splash /> : <App />}</StrictMode>);
  const stop = page === 'app' ? await startMainWindow() : () => undefined;
  return () => {
    stop();
    react.unmount();
  };
}
