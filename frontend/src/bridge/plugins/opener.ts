import { invokeHost } from '../host';

// Opens an https, http or mailto address in the user's own application.
export function openUrl(url: string): Promise<void> {
  return invokeHost('opener.open_url', { url });
}
