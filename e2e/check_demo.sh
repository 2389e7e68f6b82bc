#!/bin/sh
# e2e.demo: scripts/demo, as CI runs it without a display, ends with status 0
# and names its screenshots; each exists and has more than one colour.
set -eu
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$1" > "$out" || status=$?
cat "$out"
[ "$status" -eq 0 ] || { echo "check_demo: scripts/demo ended with status $status" >&2; exit 1; }
shots=$(sed -n 's/.*screenshot: \(.*\.png\).*/\1/p' "$out")
[ -n "$shots" ] || { echo "check_demo: scripts/demo named no screenshot" >&2; exit 1; }
for shot in $shots; do
  [ -f "$shot" ] || { echo "check_demo: $shot does not exist" >&2; exit 1; }
  colours=$(identify -format %k "$shot")
  [ "$colours" -gt 1 ] || { echo "check_demo: $shot has $colours colour" >&2; exit 1; }
done
echo "check_demo: $(echo "$shots" | wc -l) screenshots, each with more than one colour"
