// The caption style: a grid of the presets' samples, drawn by the engine in
// the project's other style members, and the members themselves.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Dialog } from '../ui/Dialog';
import { captionSample, kCaptionPresets, kSampleHeight, kSampleWidth } from './captionSamples';
import type { CaptionMember, CaptionStyle } from './model';
import { useProjectSettings, writeSetting } from './store';

// The style's other members and their names, in the dialog's order.
const kMembers: { member: Exclude<CaptionMember, 'preset'>; names: readonly string[] }[] = [
  { member: 'size', names: ['s', 'm', 'l'] },
  { member: 'case', names: ['asSpoken', 'upper'] },
  { member: 'boxFill', names: ['black', 'seeThrough', 'white'] },
  { member: 'highlight', names: ['yellow', 'green', 'cyan'] },
];

function Sample({ style }: { style: CaptionStyle }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    let live = true;
    void captionSample(style).then((pixels) => {
      const context = canvas.current?.getContext('2d');
      if (!live || !pixels || !context) return;
      context.putImageData(new ImageData(pixels, kSampleWidth, kSampleHeight), 0, 0);
      canvas.current?.setAttribute('data-drawn', 'true');
    });
    return () => {
      live = false;
    };
  }, [style]);
  return <canvas ref={canvas} className="vc-caption-sample" width={kSampleWidth} height={kSampleHeight} aria-hidden="true" />;
}

function StyleGrid({ style }: { style: CaptionStyle }) {
  const { t } = useTranslation();
  return (
    <div className="vc-caption-grid" role="radiogroup" aria-label={t('settings.captionStyle')}>
      {kCaptionPresets.map((preset) => {
        const candidate = { ...style, preset };
        return (
          <button
            key={preset}
            type="button"
            role="radio"
            aria-checked={style.preset === preset}
            className="vc-caption-choice"
            data-preset={preset}
            onClick={() => void writeSetting('captionStyle', candidate)}
          >
            <Sample style={candidate} />
            <span>{t(`settings.preset_${preset}`)}</span>
          </button>
        );
      })}
    </div>
  );
}

export function CaptionStyleDialog() {
  const { t } = useTranslation();
  const style = useProjectSettings((s) => s.settings?.captionStyle);
  return (
    <Dialog title={t('settings.captionStyle')} trigger={<button type="button">{t('settings.chooseStyle')}</button>}>
      {style && (
        <>
          <StyleGrid style={style} />
          <div className="vc-settings">
            {kMembers.map(({ member, names }) => (
              <label key={member} className="vc-setting-row">
                <span className="vc-setting-label">{t(`settings.caption_${member}`)}</span>
                <select
                  value={style[member]}
                  onChange={(e) => void writeSetting('captionStyle', { ...style, [member]: e.target.value })}
                >
                  {names.map((name) => (
                    <option key={name} value={name}>
                      {t(`settings.caption_${member}_${name}`)}
                    </option>
                  ))}
                </select>
              </label>
            ))}
          </div>
        </>
      )}
    </Dialog>
  );
}
