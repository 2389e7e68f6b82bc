#!/bin/sh
# engine_cases.sh [--without-progress] VC_SHELL VC_FIXTURE CASES NAME...: each
# vc-engine case NAME of CASES, run through vc-shell, prints exactly its
# vc-engine .expected: the ipc road carries every request to the dispatcher
# unchanged. The shell's index warm-up after an open or import, which vc-engine
# does not do, logs "[shell warm-index]" lines for the fixtures' stand-in media:
# they are set aside. With --without-progress the importProgress and
# assetProgress lines are set aside on both sides too: the road reports
# progress the one-shot forms do not.
set -u
filter=0
if [ "$1" = "--without-progress" ]; then
  filter=1
  shift
fi
shell=$1
fixture=$2
cases=$3
shift 3
# run_case.sh puts the tool's folder on PATH for a case's setup.
tools=$(mktemp -d) || exit 3
trap 'rm -rf "$tools"' EXIT
ln -s "$fixture" "$tools/vc-fixture"
progress='"event":"\(importProgress\|assetProgress\)"'
extra='^\[shell warm-index\] '
[ "$filter" -eq 1 ] && extra="$extra\|$progress"
cat >"$tools/vc-shell" <<SCRIPT
#!/bin/sh
out=\$("$shell" "\$@" 2>&1)
status=\$?
printf '%s\n' "\$out" | grep -v '$extra'
exit \$status
SCRIPT
chmod +x "$tools/vc-shell"
if [ "$filter" -eq 1 ]; then
  mkdir "$tools/cases"
  ln -s "$cases/fixtures" "$tools/cases/fixtures"
fi
status=0
for name in "$@"; do
  case_path="$cases/$name"
  if [ "$filter" -eq 1 ]; then
    for file in "$cases/$name".*; do cp "$file" "$tools/cases/"; done
    grep -v "$progress" "$cases/$name.expected" >"$tools/cases/$name.expected"
    case_path="$tools/cases/$name"
  fi
  if ! RUN_CASE_OWN_HOME=1 RUN_CASE_REAL_CLOCK=1 sh "$(dirname "$0")/../run_case.sh" "$tools/vc-shell" "$case_path" jsonl; then
    echo "engine_cases: $name differs through vc-shell"
    status=1
  fi
done
exit $status
