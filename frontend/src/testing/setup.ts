import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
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
}
