// The Benchmark page: the machine, the acceleration report, whether the
// loaded recording is one of the benchmark corpus, and the IPC frame probe.
import { type FormEvent, type ReactNode, useEffect, useState } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { rejectionText } from '../bridge/host';
import { request } from '../bridge/requests';
import { accelerationReport, benchmarkCorpusMatch, hostInfo } from '../bridge/shell';
import { isObject } from '../bridge/wire/json';
import { useEditor } from '../editor/store';
import { errorText } from '../i18n/errorText';
import { formatNumber } from '../i18n/format';
import { type IpcBenchStats, type ProbeAsk, type ProbeOutcome, runIpcProbe } from './probe';
import './benchmark.css';

// What a missing value shows.
export const kNoValue = '–';

type Loaded<T> = { state: 'loading' } | { state: 'ready'; value: T } | { state: 'failed'; text: string };

// Loads at first and again when `key` changes (not when `load` does); an
// answer for an older key is dropped.
function useLoaded<T>(load: () => Promise<T>, key: unknown = null): Loaded<T> {
  const [loaded, setLoaded] = useState<Loaded<T>>({ state: 'loading' });
  useEffect(() => {
    let current = true;
    setLoaded({ state: 'loading' });
    load().then(
      (value) => current && setLoaded({ state: 'ready', value }),
      (error: unknown) => current && setLoaded({ state: 'failed', text: rejectionText(error) }),
    );
    return () => {
      current = false;
    };
  }, [key]);
  return loaded;
}

function shown(value: unknown): string {
  if (value === null || value === undefined || value === '') return kNoValue;
  if (typeof value === 'number') return formatNumber(value);
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function Section({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section className="vc-benchmark-section" aria-labelledby={`vc-benchmark-${id}`} data-section={id}>
      <h2 id={`vc-benchmark-${id}`}>{title}</h2>
      {children}
    </section>
  );
}

function Waiting<T>({ loaded, children }: { loaded: Loaded<T>; children: (value: T) => ReactNode }) {
  const { t } = useTranslation();
  if (loaded.state === 'loading') return <p aria-busy="true">{t('benchmark.loading')}</p>;
  if (loaded.state === 'failed') return <p role="alert">{loaded.text}</p>;
  return <>{children(loaded.value)}</>;
}

// ---- Machine ----------------------------------------------------------------------

// appVersion, then the machine record's fields in the order the shell gives them.
function machineRows(reply: unknown): [string, unknown][] {
  if (!isObject(reply)) return [];
  const machine = isObject(reply.machine) ? Object.entries(reply.machine) : [];
  return [['appVersion', reply.appVersion], ...machine];
}

function Machine() {
  const { t } = useTranslation();
  const loaded = useLoaded(hostInfo);
  return (
    <Section id="machine" title={t('benchmark.machine')}>
      <Waiting loaded={loaded}>
        {(reply) => (
          <table className="vc-benchmark-table">
            <tbody>
              {machineRows(reply).map(([key, value]) => (
                <tr key={key} data-key={key}>
                  <th scope="row">{t(`benchmark.machine_${key}`, { defaultValue: key })}</th>
                  <td>{shown(value)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Waiting>
    </Section>
  );
}

// ---- Acceleration -------------------------------------------------------------------

interface AccelerationRow {
  subsystem: string;
  status: { state: string; [detail: string]: unknown };
  evidence: string;
  detail?: string;
}

function accelerationRows(reply: unknown): AccelerationRow[] {
  if (!Array.isArray(reply)) return [];
  return reply.filter((row): row is AccelerationRow => isObject(row) && typeof row.subsystem === 'string' && isObject(row.status));
}

// The state's name, then what the state carries (a back end, a vendor, a reason).
function statusText(t: TFunction, status: AccelerationRow['status']): string {
  const { state, ...carried } = status;
  const name = t(`benchmark.state_${state}`, { defaultValue: state });
  const said = Object.values(carried).filter((v) => typeof v === 'string' && v !== '');
  return said.length > 0 ? `${name} (${said.join(', ')})` : name;
}

function Acceleration() {
  const { t } = useTranslation();
  const loaded = useLoaded(accelerationReport);
  return (
    <Section id="acceleration" title={t('benchmark.acceleration')}>
      <Waiting loaded={loaded}>
        {(reply) => (
          <table className="vc-benchmark-table">
            <thead>
              <tr>
                <th scope="col">{t('benchmark.stage')}</th>
                <th scope="col">{t('benchmark.status')}</th>
                <th scope="col">{t('benchmark.detail')}</th>
              </tr>
            </thead>
            <tbody>
              {accelerationRows(reply).map((row) => (
                <tr key={row.subsystem} data-stage={row.subsystem}>
                  <th scope="row">{row.subsystem}</th>
                  <td>{statusText(t, row.status)}</td>
                  <td>{shown(row.detail)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Waiting>
    </Section>
  );
}

// ---- Corpus ---------------------------------------------------------------------------

// The corpus title of the loaded recording, null when it is none of them.
async function corpusTitle(seconds: number): Promise<string | null | 'none-loaded'> {
  const result = await request('getPrimarySourcePath', {});
  if (result.status === 'err') throw errorText(result.error);
  if (result.status === 'transport') throw result.reason;
  if (result.reply.kind !== 'primarySourcePath') throw `unexpected reply ${result.reply.kind}`;
  if (result.reply.path === null) return 'none-loaded';
  const title = await benchmarkCorpusMatch(result.reply.path, seconds);
  return typeof title === 'string' ? title : null;
}

function Corpus() {
  const { t } = useTranslation();
  const micros = useEditor((s) => s.source?.duration_micros ?? null);
  const loaded = useLoaded(() => corpusTitle((micros ?? 0) / 1_000_000), micros);
  return (
    <Section id="corpus" title={t('benchmark.corpus')}>
      <Waiting loaded={loaded}>
        {(title) => (
          <p className="vc-benchmark-corpus">
            {title === 'none-loaded' ? t('benchmark.noRecording') : title ?? t('benchmark.notCorpus')}
          </p>
        )}
      </Waiting>
    </Section>
  );
}

// ---- IPC frame probe --------------------------------------------------------------------

type ProbeField = keyof ProbeAsk;
const kProbeFields: { field: ProbeField; initial: string }[] = [
  { field: 'width', initial: '1280' },
  { field: 'height', initial: '720' },
  { field: 'count', initial: '120' },
  { field: 'fps', initial: '60' },
  { field: 'maxInFlight', initial: '2' },
];

// The typed texts as sent; an empty maxInFlight asks for no back-pressure,
// and the shell judges the rest.
export function probeAsk(texts: Record<ProbeField, string>): ProbeAsk {
  const number = (text: string) => Number(text.trim());
  return {
    width: number(texts.width),
    height: number(texts.height),
    count: number(texts.count),
    fps: number(texts.fps),
    maxInFlight: texts.maxInFlight.trim() === '' ? null : number(texts.maxInFlight),
  };
}

const kStatsRows: { key: keyof IpcBenchStats; unit?: 'ms' | 'bytes' }[] = [
  { key: 'frames' },
  { key: 'frameBytes', unit: 'bytes' },
  { key: 'totalMs', unit: 'ms' },
  { key: 'sendMsP50', unit: 'ms' },
  { key: 'sendMsMax', unit: 'ms' },
  { key: 'skipped' },
];

export function ProbeResult({ outcome }: { outcome: ProbeOutcome }) {
  const { t } = useTranslation();
  if (!outcome.ok) return <p role="alert" className="vc-benchmark-error">{outcome.text}</p>;
  return (
    <table className="vc-benchmark-table vc-benchmark-stats">
      <tbody>
        {kStatsRows.map(({ key, unit }) => {
          const value = outcome.stats[key];
          const text = value === null ? kNoValue : unit === 'ms' ? t('benchmark.ms', { value: formatNumber(value, { maximumFractionDigits: 3 }) }) : formatNumber(value);
          return (
            <tr key={key} data-key={key}>
              <th scope="row">{t(`benchmark.stats_${key}`)}</th>
              <td>{text}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

function Probe() {
  const { t } = useTranslation();
  const [texts, setTexts] = useState(() => Object.fromEntries(kProbeFields.map((f) => [f.field, f.initial])) as Record<ProbeField, string>);
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<ProbeOutcome | null>(null);
  const run = async (event: FormEvent) => {
    event.preventDefault();
    setRunning(true);
    setOutcome(null);
    setOutcome(await runIpcProbe(probeAsk(texts)));
    setRunning(false);
  };
  return (
    <Section id="probe" title={t('benchmark.probe')}>
      <form className="vc-benchmark-probe" onSubmit={(event) => void run(event)}>
        {kProbeFields.map(({ field }) => (
          <label key={field}>
            <span>{t(`benchmark.field_${field}`)}</span>
            <input
              name={field}
              inputMode="decimal"
              value={texts[field]}
              onChange={(event) => setTexts((now) => ({ ...now, [field]: event.target.value }))}
            />
          </label>
        ))}
        <button type="submit" className="vc-primary" disabled={running}>
          {t('benchmark.run')}
        </button>
      </form>
      {running && <p aria-busy="true">{t('benchmark.running')}</p>}
      {outcome && <ProbeResult outcome={outcome} />}
    </Section>
  );
}

export function BenchmarkPage() {
  return (
    <div className="vc-benchmark">
      <Machine />
      <Acceleration />
      <Corpus />
      <Probe />
    </div>
  );
}
