// Something the page could not read is dropped and logged, once per kind for
// the page's life, so a stream of bad frames cannot flood the console.
const logged = new Set<string>();

export function logDroppedOnce(kind: string, why: string): void {
  if (logged.has(kind)) return;
  logged.add(kind);
  console.warn(`[bridge] dropped a ${kind} that does not read: ${why}`);
}
