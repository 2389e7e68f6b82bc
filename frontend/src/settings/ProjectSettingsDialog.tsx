// Project Settings: one row per setting of the open project, each written
// through the settings-write table as it changes.
import { type ReactNode, useEffect, useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { request } from '../bridge/requests';
import { flags } from '../flags';
import { openFraming } from '../framing/framing';
import { formatNumber } from '../i18n/format';
import { Dialog } from '../ui/Dialog';
import { Switch } from '../ui/Switch';
import { CaptionStyleDialog } from './CaptionStyleDialog';
import { FramePresetSelect } from './FramePresetSelect';
import { closeSettingsDialog, useSettingsDialogs } from './dialogs';
import { useLoudnessAdvisorySlot } from './loudnessAdvisory';
import { type LoudnessSetting, type Settings, conformsFrameRate, kDeliverableModes, kFpsBand } from './model';
import { applyMode } from './modes';
import { type WritableKey, setFrame, useProjectSettings, writeSetting } from './store';
import './settings.css';

// The languages offered for the recording, beside the project's own.
const kRecordingLanguages = ['en', 'es', 'fr', 'de', 'it', 'pt', 'nl'];

// Without a label, the control spans the row (a switch brings its own).
function Row({ id, label, children }: { id: WritableKey; label?: string; children: ReactNode }) {
  const error = useProjectSettings((s) => s.errors[id]);
  return (
    <div className="vc-setting-row" data-setting={id}>
      {label && <div className="vc-setting-label">{label}</div>}
      <div className="vc-setting-control">{children}</div>
      {error && (
        <p className="vc-setting-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

// A text field that commits on Enter or when it loses focus, and shows the
// stored value again whenever that changes (a refusal's restore).
function CommitField({ label, value, onCommit, ...rest }: {
  label: string;
  value: string;
  onCommit: (text: string) => void;
  inputMode?: 'decimal' | 'numeric' | 'text';
  placeholder?: string;
}) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <input
      className="vc-setting-field"
      aria-label={label}
      value={text}
      {...rest}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => text !== value && onCommit(text)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && text !== value) onCommit(text);
      }}
    />
  );
}

const asNumber = (text: string): number | null => {
  const trimmed = text.trim().replace('−', '-').replace(',', '.');
  if (trimmed === '' || !/^[-+]?\d*\.?\d+$/.test(trimmed)) return null;
  return Number(trimmed);
};

// "3:00" or "180" (seconds); empty clears.
export function parseRuntime(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const m = /^(?:(\d+):)?(\d+)$/.exec(trimmed);
  if (!m) return undefined;
  return (Number(m[1] ?? 0) * 60 + Number(m[2])) * 1000;
}

export function formatRuntime(ms: number | null): string {
  if (ms === null) return '';
  const seconds = Math.round(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

function LoudnessRow({ loudness }: { loudness: LoudnessSetting }) {
  const { t } = useTranslation();
  const Advisory = useLoudnessAdvisorySlot((s) => s.Component);
  const name = useId();
  const custom = loudness.mode === 'custom' ? loudness : { mode: 'custom' as const, lufs: -16, ceiling_dbtp: -1 };
  const commit = (field: 'lufs' | 'ceiling_dbtp') => (text: string) => {
    const n = asNumber(text);
    if (n !== null) void writeSetting('loudness', { ...custom, [field]: n });
  };
  return (
    <Row id="loudness" label={t('settings.loudness')}>
      <div role="radiogroup" aria-label={t('settings.loudness')} className="vc-setting-choices">
        {(['off', 'auto', 'custom'] as const).map((mode) => (
          <label key={mode}>
            <input
              type="radio"
              name={name}
              value={mode}
              checked={loudness.mode === mode}
              onChange={() => void writeSetting('loudness', mode === 'custom' ? custom : { mode })}
            />
            {t(`settings.loudness_${mode}`)}
          </label>
        ))}
      </div>
      {loudness.mode === 'custom' && (
        <div className="vc-setting-custom">
          <label>
            {t('settings.targetLufs')}
            <CommitField label={t('settings.targetLufs')} inputMode="decimal" value={String(loudness.lufs)} onCommit={commit('lufs')} />
          </label>
          <label>
            {t('settings.ceilingDbtp')}
            <CommitField label={t('settings.ceilingDbtp')} inputMode="decimal" value={String(loudness.ceiling_dbtp)} onCommit={commit('ceiling_dbtp')} />
          </label>
        </div>
      )}
      <div className="vc-loudness-advisory">{Advisory && <Advisory />}</div>
    </Row>
  );
}

function SwitchRow({ id, label, settings }: { id: 'burnIn' | 'cleanup' | 'roomEcho' | 'audioConformance'; label: string; settings: Settings }) {
  return (
    <Row id={id}>
      <Switch label={label} checked={settings[id]} onCheckedChange={(on) => void writeSetting(id, on)} />
    </Row>
  );
}

function useSourceFrameRate(): number | null {
  const [fps, setFps] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    void request('getSourceFrameRate', {}).then((result) => {
      if (!live || result.status !== 'ok' || result.reply.kind !== 'sourceFrameRate') return;
      const { fps_num: num, fps_den: den } = result.reply;
      setFps(num !== null && den ? num / den : null);
    });
    return () => {
      live = false;
    };
  }, []);
  return fps;
}

function FrameRateRow({ on }: { on: boolean }) {
  const { t } = useTranslation();
  const fps = useSourceFrameRate();
  return (
    <Row id="fpsClamp">
      <Switch label={t('settings.fpsClamp')} checked={on} onCheckedChange={(next) => void writeSetting('fpsClamp', next)} />
      <p className="vc-setting-note">
        {fps === null ? t('settings.fpsUnknown') : t('settings.fpsSource', { fps: formatNumber(Math.round(fps * 100) / 100) })}
        {conformsFrameRate(fps, on) && ` ${t('settings.fpsConformed', { min: kFpsBand.min, max: kFpsBand.max })}`}
      </p>
    </Row>
  );
}

function languageName(code: string, locale: string): string {
  try {
    return new Intl.DisplayNames([locale], { type: 'language' }).of(code) ?? code;
  } catch {
    return code;
  }
}

function LanguageRow({ settings }: { settings: Settings }) {
  const { t, i18n } = useTranslation();
  const code = settings.projectLanguage?.code ?? '';
  const codes = code && !kRecordingLanguages.includes(code) ? [...kRecordingLanguages, code] : kRecordingLanguages;
  return (
    <Row id="projectLanguage" label={t('settings.projectLanguage')}>
      <select
        aria-label={t('settings.projectLanguage')}
        value={code}
        onChange={(e) =>
          void writeSetting('projectLanguage', e.target.value === '' ? null : { code: e.target.value, origin: 'explicit' })
        }
      >
        <option value="">{t('settings.languageNone')}</option>
        {codes.map((c) => (
          <option key={c} value={c}>
            {languageName(c, i18n.language)}
          </option>
        ))}
      </select>
    </Row>
  );
}

function RuntimeRow({ targetMs }: { targetMs: number | null }) {
  const { t } = useTranslation();
  const [bad, setBad] = useState(false);
  return (
    <Row id="targetMs" label={t('settings.targetMs')}>
      <CommitField
        label={t('settings.targetMs')}
        placeholder="3:00"
        value={formatRuntime(targetMs)}
        onCommit={(text) => {
          const ms = parseRuntime(text);
          setBad(ms === undefined);
          if (ms !== undefined) void writeSetting('targetMs', ms);
        }}
      />
      {bad && <p className="vc-setting-error">{t('settings.runtimeFormat')}</p>}
    </Row>
  );
}

function FrameRow({ settings }: { settings: Settings }) {
  const { t } = useTranslation();
  const { frame, position } = settings.frame;
  return (
    <Row id="frame" label={t('settings.frame')}>
      <FramePresetSelect />
      <input
        type="range"
        aria-label={t('settings.framePosition')}
        min={0}
        max={1}
        step={0.01}
        disabled={frame === null}
        value={position}
        onChange={(e) => void setFrame({ position: Number(e.target.value) })}
      />
      <button
        type="button"
        data-action="framing"
        onClick={() => {
          closeSettingsDialog();
          openFraming();
        }}
      >
        {t('framing.button')}
      </button>
    </Row>
  );
}

function ModeRow({ settings }: { settings: Settings }) {
  const { t } = useTranslation();
  const name = useId();
  return (
    <Row id="deliverableMode" label={t('settings.deliverableMode')}>
      <div role="radiogroup" aria-label={t('settings.deliverableMode')} className="vc-setting-choices">
        {kDeliverableModes.map((mode) => (
          <label key={mode}>
            <input
              type="radio"
              name={name}
              value={mode}
              checked={settings.deliverableMode === mode}
              onChange={() => void applyMode(mode)}
            />
            {t(`settings.mode_${mode}`)}
          </label>
        ))}
      </div>
    </Row>
  );
}

function TermsRow({ terms }: { terms: string[] }) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const add = () => {
    const term = text.trim();
    setText('');
    if (term !== '' && !terms.some((known) => known.toLowerCase() === term.toLowerCase())) {
      void writeSetting('hotwords', [...terms, term]);
    }
  };
  return (
    <Row id="hotwords" label={t('settings.hotwords')}>
      <ul className="vc-chips" aria-label={t('settings.hotwords')}>
        {terms.map((term) => (
          <li key={term} className="vc-chip">
            {term}
            <button
              type="button"
              aria-label={t('settings.removeTerm', { term })}
              onClick={() => void writeSetting('hotwords', terms.filter((known) => known !== term))}
            >
              ×
            </button>
          </li>
        ))}
      </ul>
      <input
        className="vc-setting-field"
        aria-label={t('settings.addTerm')}
        placeholder={t('settings.addTerm')}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') add();
        }}
      />
    </Row>
  );
}

function SettingsRows({ settings }: { settings: Settings }) {
  const { t } = useTranslation();
  return (
    <div className="vc-settings">
      <Row id="crossfadeMillis" label={t('settings.crossfadeMillis')}>
        <CommitField
          label={t('settings.crossfadeMillis')}
          inputMode="numeric"
          value={String(settings.crossfadeMillis)}
          onCommit={(text) => {
            const ms = asNumber(text);
            if (ms !== null && Number.isInteger(ms) && ms >= 0) void writeSetting('crossfadeMillis', ms);
          }}
        />
      </Row>
      <LoudnessRow loudness={settings.loudness} />
      {flags.VITE_VELLUMCAST_BURNIN_CAPTIONS && <SwitchRow id="burnIn" label={t('settings.burnIn')} settings={settings} />}
      {flags.VITE_VELLUMCAST_AUDIO_CLEANUP && <SwitchRow id="cleanup" label={t('settings.cleanup')} settings={settings} />}
      {flags.VITE_VELLUMCAST_AUDIO_CLEANUP && <SwitchRow id="roomEcho" label={t('settings.roomEcho')} settings={settings} />}
      <FrameRateRow on={settings.fpsClamp} />
      <SwitchRow id="audioConformance" label={t('settings.audioConformance')} settings={settings} />
      <LanguageRow settings={settings} />
      <RuntimeRow targetMs={settings.targetMs} />
      {flags.VITE_VELLUMCAST_CAPTION_STYLE && (
        <Row id="captionStyle" label={t('settings.captionStyle')}>
          <span className="vc-setting-value">{t(`settings.preset_${settings.captionStyle.preset}`)}</span>
          <CaptionStyleDialog />
        </Row>
      )}
      <FrameRow settings={settings} />
      <ModeRow settings={settings} />
      <TermsRow terms={settings.hotwords} />
    </div>
  );
}

export function ProjectSettingsDialog() {
  const { t } = useTranslation();
  const open = useSettingsDialogs((s) => s.open === 'projectSettings');
  const settings = useProjectSettings((s) => s.settings);
  const loadError = useProjectSettings((s) => s.loadError);
  return (
    <Dialog title={t('settings.title')} open={open} onOpenChange={(next) => next || closeSettingsDialog()}>
      {settings ? (
        <SettingsRows settings={settings} />
      ) : (
        <p>{loadError ? t('settings.loadFailed', { message: loadError }) : t('settings.loading')}</p>
      )}
    </Dialog>
  );
}
