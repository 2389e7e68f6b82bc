import { useTranslation } from 'react-i18next';
import { AboutDialogs } from '../about/AboutDialogs';
import { flags } from '../flags';
import { Editor, TopBarSlots } from '../editor/Editor';
import { ImportStatus } from '../import/ImportViews';
import { Launcher } from '../launcher/Launcher';
import { TranscribeStatus } from '../transcribe/TranscribeViews';
import { Toaster, showToast } from '../ui/Toast';
import { runAction } from './actions';
import { useDropOverlay } from './mainWindow';
import { failureText, openProjectAt, useProject } from './project';

function openCard(path: string): void {
  void openCardAsync(path);
}

async function openCardAsync(path: string): Promise<void> {
  const opened = await openProjectAt(path);
  if (!opened.ok) showToast(failureText(opened.failure), 'error');
}

function NoProject() {
  const { t } = useTranslation();
  return (
    <main className="vc-empty">
      <h1>{t('app.noProject')}</h1>
      <p>{t('app.noProjectHint')}</p>
    </main>
  );
}

// While the window decides what to show, or a project opens: never a bare page.
function Loading() {
  const { t } = useTranslation();
  return (
    <main className="vc-empty vc-loading" aria-busy="true">
      <p>{t('app.opening')}</p>
    </main>
  );
}

function DropOverlay() {
  const { t } = useTranslation();
  const shown = useDropOverlay((s) => s.shown);
  if (!shown) return null;
  return (
    <div className="vc-drop-overlay" role="status">
      <p>{t('app.dropToImport')}</p>
    </div>
  );
}

export function App() {
  const { t } = useTranslation();
  const { screen, project } = useProject();
  const launcher = flags.VITE_VELLUMCAST_PROJECT_LAUNCHER;
  return (
    <div className="vc-app" data-screen={screen}>
      <header className="vc-topbar">
        <span className="vc-topbar-name">{t('common.appName')}</span>
        {screen === 'editor' && project && <span className="vc-topbar-project">{project.name}</span>}
        {screen === 'editor' && project && <TopBarSlots />}
      </header>
      <ImportStatus />
      <TranscribeStatus />
      {screen === 'starting' || screen === 'opening' ? (
        <Loading />
      ) : screen === 'editor' && project ? (
        <Editor name={project.name} />
      ) : launcher ? (
        <Launcher
          onNew={() => runAction('new-project')}
          onOpenFile={() => runAction('open-project')}
          onOpen={openCard}
        />
      ) : (
        <NoProject />
      )}
      <DropOverlay />
      <AboutDialogs />
      <Toaster />
    </div>
  );
}
