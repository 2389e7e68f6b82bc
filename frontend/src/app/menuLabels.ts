// The native menu's labels in the page's language, by the menu's label keys.
// A key "view.videoPreview" is the text "menu.view_videoPreview".
import { type Language, i18n } from '../i18n';

export const kMenuLabelKeys = [
  'file', 'edit', 'view', 'window', 'help',
  'newProject', 'openProject', 'projects', 'openRecent', 'noRecentProjects', 'importMedia', 'saveAs',
  'exportVideo', 'exportAudio', 'exportCaptions', 'exportTimeline', 'exportAll', 'projectSettings',
  'closeProject', 'checkUpdates', 'shortcutsHelp', 'preferences', 'acknowledgements',
  'view.videoPreview', 'view.clipCard', 'view.chapterCard',
  'support.report-bug', 'support.feedback', 'support.question',
  // the host's standard items
  'undo', 'redo', 'cut', 'copy', 'paste', 'selectAll', 'minimize', 'maximize', 'closeWindow', 'quit', 'about',
] as const;

export function menuLabels(language: Language): Record<string, string> {
  const t = i18n.getFixedT(language);
  return Object.fromEntries(kMenuLabelKeys.map((key) => [key, t(`menu.${key.replaceAll('.', '_')}`)]));
}
