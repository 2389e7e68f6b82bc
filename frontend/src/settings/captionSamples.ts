// The caption style samples: each style is rendered by the engine once, at
// 128 by 72, and kept for the page's life; a failed render is asked again
// the next time.
import { request } from '../bridge/requests';
import type { CaptionStyle } from './model';

export const kSampleWidth = 128;
export const kSampleHeight = 72;

export const kCaptionPresets = ['classic', 'box', 'minimal', 'wordByWord'] as const;

// The style's members in their fixed order, so that equal styles share a sample.
export function styleKey(style: CaptionStyle): string {
  return [style.preset, style.size, style.case, style.boxFill, style.highlight].join('|');
}

export function decodeRgba(base64: string): Uint8ClampedArray<ArrayBuffer> {
  const bytes = atob(base64);
  const pixels = new Uint8ClampedArray(bytes.length);
  for (let i = 0; i < bytes.length; ++i) pixels[i] = bytes.charCodeAt(i);
  return pixels;
}

const samples = new Map<string, Promise<Uint8ClampedArray<ArrayBuffer> | null>>();

// The sample's RGBA pixels, or null when the engine could not draw it.
export function captionSample(style: CaptionStyle): Promise<Uint8ClampedArray<ArrayBuffer> | null> {
  const key = styleKey(style);
  const known = samples.get(key);
  if (known) return known;
  const asked = request('renderCaptionSample', { style, width: kSampleWidth, height: kSampleHeight }).then((result) => {
    if (result.status === 'ok' && result.reply.kind === 'captionSample') {
      const pixels = decodeRgba(result.reply.rgba_base64);
      if (pixels.length === kSampleWidth * kSampleHeight * 4) return pixels;
    }
    samples.delete(key);
    return null;
  });
  samples.set(key, asked);
  return asked;
}

// For tests: nothing rendered yet.
export function forgetCaptionSamples(): void {
  samples.clear();
}
