// The size a virtual list lays out in: its scroll element's, or the fallback
// while the element is not laid out yet. A window made while hidden is laid
// out at its real size as it is shown, without a resize event or observation,
// so the frames after it is shown measure again.
import type { Virtualizer } from '@tanstack/react-virtual';

export interface Rect {
  width: number;
  height: number;
}

export function observeLaidOutRect(fallback: Rect, onRect: (rect: Rect) => void = () => undefined) {
  return (instance: Virtualizer<HTMLDivElement, Element>, cb: (rect: Rect) => void) => {
    const element = instance.scrollElement;
    if (!element) return;
    const report = () => {
      const rect = { width: element.clientWidth, height: element.clientHeight };
      const laidOut = rect.width > 0 && rect.height > 0 ? rect : fallback;
      onRect(laidOut);
      cb(laidOut);
    };
    const reportSoon = () => {
      report();
      requestAnimationFrame(() => requestAnimationFrame(report));
    };
    reportSoon();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(report);
    observer?.observe(element);
    window.addEventListener('resize', report);
    document.addEventListener('visibilitychange', reportSoon);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', report);
      document.removeEventListener('visibilitychange', reportSoon);
    };
  };
}
