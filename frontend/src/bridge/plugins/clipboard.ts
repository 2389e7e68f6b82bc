import { invokeHost } from '../host';

export function writeText(text: string): Promise<void> {
  return invokeHost('clipboard.write_text', { text });
}
