// Preferences: the user's own choices, kept by the shell for every project.
import { useTranslation } from 'react-i18next';
import { flags } from '../flags';
import { Dialog } from '../ui/Dialog';
import { Switch } from '../ui/Switch';
import { closeSettingsDialog, useSettingsDialogs } from './dialogs';
import {
  type PreferenceKey, type Preferences, kFillerStyles, kReaderLayouts, kRegions, kUiLanguages, setPreference,
  themeChoices, usePreferences,
} from './preferences';
import './settings.css';

const kThemeKeys = {
  system: 'preferences.appearanceSystem',
  studio: 'preferences.appearanceStudio',
  daylight: 'preferences.appearanceDaylight',
} as const;

// Language names are written in their own language, whatever the page's.
const kLanguageNames: Record<string, string> = { en: 'English', es: 'Español', fr: 'Français' };

function regionName(region: string, locale: string): string {
  try {
    return new Intl.DisplayNames([locale], { type: 'region' }).of(region) ?? region;
  } catch {
    return region;
  }
}

function Choice<K extends PreferenceKey>({ id, label, value, options }: {
  id: K;
  label: string;
  value: string;
  options: { value: string; label: string }[];
}) {
  return (
    <label className="vc-setting-row" data-preference={id}>
      <span className="vc-setting-label">{label}</span>
      <select
        aria-label={label}
        value={value}
        onChange={(e) => void setPreference(id, (e.target.value === '' ? null : e.target.value) as Preferences[K])}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

function PreferenceRows({ prefs }: { prefs: Preferences }) {
  const { t, i18n } = useTranslation();
  const named = (prefix: string, values: readonly string[]) => values.map((v) => ({ value: v, label: t(`preferences.${prefix}_${v}`) }));
  return (
    <div className="vc-settings">
      <Choice id="readerLayout" label={t('preferences.readerLayout')} value={prefs.readerLayout} options={named('readerLayout', kReaderLayouts)} />
      <Choice id="fillerStyle" label={t('preferences.fillerStyle')} value={prefs.fillerStyle} options={named('fillerStyle', kFillerStyles)} />
      <Choice
        id="uiLanguage"
        label={t('preferences.language')}
        value={prefs.uiLanguage}
        options={kUiLanguages.map((l) => ({ value: l, label: kLanguageNames[l] ?? l }))}
      />
      <Choice
        id="uiRegion"
        label={t('preferences.region')}
        value={prefs.uiRegion ?? ''}
        options={[
          { value: '', label: t('preferences.regionAutomatic') },
          ...kRegions.map((r) => ({ value: r, label: regionName(r, i18n.language) })),
        ]}
      />
      <Choice
        id="uiTheme"
        label={t('preferences.appearance')}
        value={prefs.uiTheme}
        options={themeChoices().map((theme) => ({ value: theme, label: t(kThemeKeys[theme]) }))}
      />
      <div className="vc-setting-row" data-preference="reopenLastSession">
        <Switch
          label={t('preferences.reopenLastSession')}
          checked={prefs.reopenLastSession}
          onCheckedChange={(on) => void setPreference('reopenLastSession', on)}
        />
      </div>
      {flags.VITE_VELLUMCAST_BENCHMARK && (
        <div className="vc-setting-row" data-preference="benchmarkMode">
          <Switch
            label={t('preferences.benchmarkMode')}
            checked={prefs.benchmarkMode}
            onCheckedChange={(on) => void setPreference('benchmarkMode', on)}
          />
        </div>
      )}
    </div>
  );
}

export function PreferencesDialog() {
  const { t } = useTranslation();
  const open = useSettingsDialogs((s) => s.open === 'preferences');
  const prefs = usePreferences((s) => s.prefs);
  const loadError = usePreferences((s) => s.loadError);
  return (
    <Dialog title={t('preferences.title')} open={open} onOpenChange={(next) => next || closeSettingsDialog()}>
      {prefs ? <PreferenceRows prefs={prefs} /> : <p>{loadError ?? t('preferences.loading')}</p>}
    </Dialog>
  );
}
