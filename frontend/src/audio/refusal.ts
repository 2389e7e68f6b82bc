import type { RequestResult } from '../bridge/requests';
import type { OpName } from '../bridge/wire/requests';
import { resultText } from '../editor/store';
import { showToast } from '../ui/Toast';

// A refused or failed request shown as an error toast; a cancelled one, which
// the user asked for, shows nothing.
export function showRefusal<O extends OpName>(result: RequestResult<O>): void {
  if (result.status === 'err' && result.error.code === 'cancelled') return;
  showToast(resultText(result), 'error');
}
