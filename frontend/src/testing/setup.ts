import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterAll, afterEach } from 'vitest';
import { requests } from '../bridge/requests';
import { applyLocale } from '../i18n';
import { removeFakeHost } from './fakeHost';

// A loaded machine may take seconds where a quiet one takes milliseconds: the
// waits give up only on a hang.
configure({ asyncUtilTimeout: 15_000 });

// Files that run in plain Node have no page to reset.
if (typeof window !== 'undefined') {
  afterEach(() => {
    cleanup();
    // The page's request client watches the event loop once it has sent a
    // request; no tick may fire once the case's document is gone.
    requests.dispose();
    removeFakeHost();
    applyLocale('en', null);
    delete document.documentElement.dataset.theme;
  });
  // A request sent by a flow that outlived the file's last case.
  afterAll(() => requests.dispose());
}
