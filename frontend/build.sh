#!/bin/sh
# build.sh OUT_DIR CACHE_DIR DEPFILE: the Vite build of the front-end into
# OUT_DIR, with Vite's cache in CACHE_DIR, so that nothing is written here.
# DEPFILE names the installed packages for the build tool: when they go or
# change, the build runs again and fails here or uses the new ones.
set -eu
cd "$(dirname "$0")"
installed="$PWD/node_modules/.package-lock.json"
if [ ! -x node_modules/.bin/vite ] || [ ! -f "$installed" ]; then
  echo "frontend: node_modules is missing; run scripts/setup" >&2
  exit 1
fi
VC_FRONTEND_CACHE="$2" node_modules/.bin/vite build --outDir "$1" --emptyOutDir --logLevel warn
printf '%s: %s\n' "$1/index.html" "$installed" > "$3"
