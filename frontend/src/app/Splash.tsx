import { useEffect, useReducer } from 'react';
import { useTranslation } from 'react-i18next';
import { subscribe } from '../bridge/events';
import { inHost } from '../bridge/host';
import { request } from '../bridge/requests';
import { setComplete } from '../bridge/shell';
import { budgetOf } from '../bridge/wire/ops';
import type { EngineEvent, HwAccelSelectedEvent, ProbeOperation } from '../bridge/wire/events';

// The pause between showing the result and closing the splash.
export const kResultShownMs = 250;

interface ProbeRow {
  api: string;
  operation: ProbeOperation;
  available: boolean;
  status: string;
}

// A probe that fails or never answers counts as software only.
const kSoftware: HwAccelSelectedEvent = {
  event: 'hwAccelSelected',
  decode: null,
  encode: null,
  transfer_mode: null,
  software_fallback: true,
};

interface SplashState {
  rows: ProbeRow[];
  result: HwAccelSelectedEvent | null;
}

type SplashAction = { type: 'step'; row: ProbeRow } | { type: 'result'; result: HwAccelSelectedEvent };

// Once the result is in, later probe events are ignored.
function reduce(state: SplashState, action: SplashAction): SplashState {
  if (state.result) return state;
  if (action.type === 'step') return { ...state, rows: [...state.rows, action.row] };
  return { ...state, result: action.result };
}

// Subscribes to the engine's events, sends the probe and reports its steps
// and its result; the result comes once, from the probe or from its failure.
function runProbe(dispatch: (action: SplashAction) => void): () => void {
  let settled = false;
  const settle = (result: HwAccelSelectedEvent) => {
    if (settled) return;
    settled = true;
    dispatch({ type: 'result', result });
  };
  const onEvent = (event: EngineEvent) => {
    if (event.event === 'hwAccelProbeStep') {
      const row = { api: event.api, operation: event.operation, available: event.status === 'available', status: event.status };
      if (!settled) dispatch({ type: 'step', row });
    } else if (event.event === 'hwAccelSelected') {
      settle(event);
    }
  };
  const unsubscribe = subscribe(onEvent);
  const timeout = setTimeout(() => settle(kSoftware), budgetOf('probeHwAccel'));
  void request('probeHwAccel', {}).then((outcome) => {
    if (outcome.status === 'ok') return;
    const why = outcome.status === 'err' ? `${outcome.error.code}: ${outcome.error.message}` : outcome.reason;
    console.warn(`[splash] probeHwAccel failed, using software: ${why}`);
    settle(kSoftware);
  });
  return () => {
    settled = true;
    clearTimeout(timeout);
    unsubscribe();
  };
}

function complete(): void {
  setComplete().catch((error: unknown) => {
    console.warn(`[splash] set_complete failed: ${String(error)}`);
  });
}

export function Splash() {
  const { t } = useTranslation();
  const [state, dispatch] = useReducer(reduce, { rows: [], result: null });
  useEffect(() => (inHost() ? runProbe(dispatch) : undefined), []);
  useEffect(() => {
    if (!state.result) return;
    const timer = setTimeout(complete, kResultShownMs);
    return () => clearTimeout(timer);
  }, [state.result]);
  return (
    <main className="vc-splash">
      <h1 className="vc-splash-name">{t('common.appName')}</h1>
      <p className="vc-splash-tagline">{t('splash.tagline')}</p>
      <ul className="vc-splash-probe" aria-label={t('splash.probing')}>
        {state.rows.map((row, index) => (
          <li key={index} className={row.available ? 'vc-probe-available' : 'vc-probe-missing'}>
            <span aria-hidden="true">{row.available ? '✓' : '✗'}</span> {row.api} {t(`splash.${row.operation}`)}:{' '}
            {t(`splash.${row.status}`, { defaultValue: row.status })}
          </li>
        ))}
      </ul>
      <div className="vc-splash-status" role="status">
        {state.result ? <Result result={state.result} /> : t(inHost() ? 'splash.probing' : 'splash.starting')}
      </div>
    </main>
  );
}

function Result({ result }: { result: HwAccelSelectedEvent }) {
  const { t } = useTranslation();
  const software = t('splash.software');
  const accelerated = result.decode !== null || result.encode !== null;
  return (
    <>
      {accelerated ? (
        <>
          <p>{t('splash.decodeResult', { backend: result.decode ?? software })}</p>
          <p>{t('splash.encodeResult', { backend: result.encode ?? software })}</p>
        </>
      ) : (
        <p className="vc-splash-result">{software}</p>
      )}
      {result.transfer_mode && (
        <p>{t('splash.transfer', { mode: t(`splash.transferMode.${result.transfer_mode}`, { defaultValue: result.transfer_mode }) })}</p>
      )}
      {result.software_fallback && <p className="vc-splash-warning">{t('splash.softwareWarning')}</p>}
    </>
  );
}
