import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { inHost } from '../bridge/host';
import { setComplete } from '../bridge/shell';

// Calls back once a frame with the splash has been painted.
function afterPaint(callback: () => void): () => void {
  let second = 0;
  const first = requestAnimationFrame(() => {
    second = requestAnimationFrame(callback);
  });
  return () => {
    cancelAnimationFrame(first);
    cancelAnimationFrame(second);
  };
}

export function Splash() {
  const { t } = useTranslation();
  const completed = useRef(false);
  useEffect(() => {
    if (!inHost()) return;
    return afterPaint(() => {
      if (completed.current) return;
      completed.current = true;
      setComplete().catch((error: unknown) => {
        console.warn(`[splash] set_complete failed: ${String(error)}`);
      });
    });
  }, []);
  return (
    <main className="vc-splash">
      <h1 className="vc-splash-name">{t('common.appName')}</h1>
      <p className="vc-splash-tagline">{t('splash.tagline')}</p>
      <p className="vc-splash-status" role="status">
        {t('splash.starting')}
      </p>
    </main>
  );
}
