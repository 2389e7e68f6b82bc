// The build step behind the Acknowledgements dialog: from package-lock.json,
// every production package (none marked dev or devOptional) with its version,
// its licence and its licence file's text, read from the installed package;
// a package with a font family in its metadata.json is listed as a font. The
// Vite plugin gives the list to the page as one JSON asset, whose address the
// module "virtual:licences" exports.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import type { Plugin } from 'vite';

export interface PackageLicence {
  name: string;
  version: string;
  licence: string;
  text: string | null; // none when the package carries no licence file
}

export interface FontLicence extends PackageLicence {
  family: string;
}

export interface LicenceList {
  packages: PackageLicence[];
  fonts: FontLicence[];
}

interface LockEntry {
  version?: string;
  license?: string;
  dev?: boolean;
  devOptional?: boolean;
}

const kLicenceFile = /^(licen[cs]e|copying)(\.(md|txt))?$/i;

function readJson(file: string): Record<string, unknown> | null {
  return existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>) : null;
}

function licenceText(dir: string): string | null {
  const file = existsSync(dir) ? readdirSync(dir).filter((f) => kLicenceFile.test(f)).sort()[0] : undefined;
  return file ? readFileSync(path.join(dir, file), 'utf8') : null;
}

// The licence as the package states it: the lock's, else package.json's
// "license" (a text, or the old {type} form).
function statedLicence(entry: LockEntry, manifest: Record<string, unknown> | null): string {
  if (entry.license) return entry.license;
  const stated = manifest?.license as string | { type?: string } | undefined;
  return (typeof stated === 'string' ? stated : stated?.type) ?? 'UNKNOWN';
}

export function collectLicences(root: string): LicenceList {
  const lock = readJson(path.join(root, 'package-lock.json')) as { packages?: Record<string, LockEntry> } | null;
  if (!lock?.packages) throw new Error(`${root}/package-lock.json has no "packages"`);
  const list: LicenceList = { packages: [], fonts: [] };
  for (const [where, entry] of Object.entries(lock.packages)) {
    if (where === '' || entry.dev || entry.devOptional) continue;
    const dir = path.join(root, where);
    const manifest = readJson(path.join(dir, 'package.json'));
    const name = where.slice(where.lastIndexOf('node_modules/') + 'node_modules/'.length);
    const row: PackageLicence = {
      name,
      version: entry.version ?? String(manifest?.version ?? ''),
      licence: statedLicence(entry, manifest),
      text: licenceText(dir),
    };
    const family = readJson(path.join(dir, 'metadata.json'))?.family;
    if (typeof family === 'string') list.fonts.push({ ...row, family });
    else list.packages.push(row);
  }
  const byName = (a: PackageLicence, b: PackageLicence) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  list.packages.sort(byName);
  list.fonts.sort(byName);
  return list;
}

const kModule = 'virtual:licences';
const kResolved = `\0${kModule}`;

// In a build the list is an asset file of its own; elsewhere (the dev server,
// the unit tests) the module exports it as a data: address.
export function licencesPlugin(root: string): Plugin {
  let building = false;
  return {
    name: 'vellumcast-licences',
    configResolved(config) {
      building = config.command === 'build';
    },
    resolveId(source) {
      return source === kModule ? kResolved : null;
    },
    load(id) {
      if (id !== kResolved) return null;
      const text = JSON.stringify(collectLicences(root));
      if (!building) return `export default ${JSON.stringify(`data:application/json,${encodeURIComponent(text)}`)};`;
      const ref = this.emitFile({ type: 'asset', name: 'licences.json', source: text });
      return `export default import.meta.ROLLUP_FILE_URL_${ref};`;
    },
  };
}
