import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterAll, afterEach } from 'vitest';
import { applyLocale } from '../i18n';
import { removeFakeHost } from './fakeHost';

// Files that run in plain Node have no page to reset.
if (typeof window !== 'undefined') {
  afterEach(() => {
    cleanup();
    removeFakeHost();
    applyLocale('en', null);
    delete document.documentElement.dataset.theme;
  });
  // The page's request client watches the event loop once used; its tick must
  // not outlive the file's document.
  afterAll(async () => {
    (await import('../bridge/requests')).requests.dispose();
  });
}
