import { invokeHost } from '../host';

// The program's own data folder.
export function appDataDir(): Promise<string> {
  return invokeHost('path.app_data_dir');
}
