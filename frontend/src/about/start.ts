// The Help menu's actions: the updater notice, Acknowledgements and the
// support links.
import { registerAction } from '../app/actions';
import { openAcknowledgements } from './acknowledgements';
import { openSupportLink } from './supportLinks';
import { checkForUpdates } from './updater';

export function startAbout(): () => void {
  const stops = [
    registerAction('check-updates', checkForUpdates),
    registerAction('acknowledgements', openAcknowledgements),
    registerAction('support-link', (name) => openSupportLink(name)),
  ];
  return () => stops.forEach((stop) => stop());
}
