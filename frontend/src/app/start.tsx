import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { pageFor } from './page';
import { applyStartPreferences } from './preferences';
import { Splash } from './Splash';

// Renders the window's page once its appearance and language are known.
export async function startPage(root: HTMLElement, search: string): Promise<void> {
  await applyStartPreferences();
  const page = pageFor(search);
  createRoot(root).render(<StrictMode>{page === 'splash' ? <Splash /> : <App />}</StrictMode>);
}
