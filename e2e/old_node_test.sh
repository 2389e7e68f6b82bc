#!/bin/sh
# With Node 18 first on PATH, scripts/setup stops with its text.
set -eu
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
printf '#!/bin/sh\necho v18.19.0\n' >"$bin/node"
chmod +x "$bin/node"
if PATH="$bin:$PATH" "$1" 2>"$bin/err"; then
  echo "old_node_test: setup went on with Node 18" >&2
  exit 1
fi
expected="setup: Node 20.19 or newer is needed (found v18.19.0)"
[ "$(cat "$bin/err")" = "$expected" ] || { echo "old_node_test: got: $(cat "$bin/err")" >&2; exit 1; }
echo "old_node_test: refused with: $expected"
