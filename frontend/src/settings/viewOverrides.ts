// The project's view overrides: which surfaces it shows otherwise than by
// default (every surface shows), kept as a JSON object text. Entries of
// surfaces this page does not know are kept as they were read.
import { type SurfaceId, kSurfaces } from '../editor/extensions';
import { isObject } from '../bridge/wire/json';

function parsed(stored: string | null): Record<string, unknown> {
  if (stored === null) return {};
  try {
    const value: unknown = JSON.parse(stored);
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

// The known surfaces first, in their fixed order, then the unknown entries;
// null when nothing is overridden.
export function overridesText(shown: Readonly<Record<SurfaceId, boolean>>, stored: string | null): string | null {
  const out: Record<string, unknown> = {};
  for (const surface of kSurfaces) if (!shown[surface]) out[surface] = false;
  for (const [key, value] of Object.entries(parsed(stored))) {
    if (!(kSurfaces as readonly string[]).includes(key)) out[key] = value;
  }
  return Object.keys(out).length > 0 ? JSON.stringify(out) : null;
}

export function surfacesShown(stored: string | null): Record<SurfaceId, boolean> {
  const overrides = parsed(stored);
  return Object.fromEntries(kSurfaces.map((s) => [s, overrides[s] !== false])) as Record<SurfaceId, boolean>;
}
