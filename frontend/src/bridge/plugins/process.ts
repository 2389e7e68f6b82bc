import { invokeHost } from '../host';

// The shell quits and starts the program again.
export function restart(): Promise<void> {
  return invokeHost('process.restart');
}
