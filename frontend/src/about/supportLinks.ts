// The Help menu's support links: the menu sends the link's name, and this
// table, fixed when the program is built, gives its address. This build ships
// none, since the project has no public site yet.
import { openUrl, rejectionText } from '../bridge/host';
import { i18n } from '../i18n';
import { showToast } from '../ui/Toast';

export const kSupportLinkNames = ['report-bug', 'feedback', 'question'] as const;
export type SupportLinkName = (typeof kSupportLinkNames)[number];

export type SupportLinks = Readonly<Record<SupportLinkName, string | null>>;

export const kSupportLinks: SupportLinks = { 'report-bug': null, feedback: null, question: null };

function isSupportLinkName(name: unknown): name is SupportLinkName {
  return (kSupportLinkNames as readonly unknown[]).includes(name);
}

// "menu://support-link": opens the link's address; a link without one says
// so, and a name the table does not know does nothing.
export async function openSupportLink(name: unknown, links: SupportLinks = kSupportLinks): Promise<void> {
  if (!isSupportLinkName(name)) {
    console.warn(`[support] unknown support link ${JSON.stringify(name)}`);
    return;
  }
  const address = links[name];
  if (address === null) {
    showToast(i18n.t('about.linkUnavailable'));
    return;
  }
  await openUrl(address).catch((error: unknown) => showToast(rejectionText(error), 'error'));
}
