import { useTranslation } from 'react-i18next';
import { Toaster } from '../ui/Toast';

export function App() {
  const { t } = useTranslation();
  return (
    <div className="vc-app">
      <header className="vc-topbar">
        <span className="vc-topbar-name">{t('common.appName')}</span>
      </header>
      <main className="vc-empty">
        <h1>{t('app.noProject')}</h1>
        <p>{t('app.noProjectHint')}</p>
      </main>
      <Toaster />
    </div>
  );
}
