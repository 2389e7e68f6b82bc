import { i18n } from './index';

// An "err" reply's error as the engine sends it.
export interface EngineError {
  code: string;
  message: string;
}

// The translation of the error's code when there is one, with the engine's
// message as {{message}}; otherwise the engine's message itself.
export function errorText(error: EngineError): string {
  const key = `errorCode.${error.code}`;
  if (!/^[a-z0-9_]+$/.test(error.code) || !i18n.exists(key)) return error.message;
  return i18n.t(key, { message: error.message });
}
