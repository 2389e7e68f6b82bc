#!/bin/sh
# engine_cases.sh VC_SHELL VC_FIXTURE CASES NAME...: each vc-engine case NAME
# of CASES, run through vc-shell, prints exactly its vc-engine .expected: the
# ipc road carries every request to the dispatcher unchanged.
set -u
shell=$1
fixture=$2
cases=$3
shift 3
# run_case.sh puts the tool's folder on PATH for a case's setup.
tools=$(mktemp -d) || exit 3
trap 'rm -rf "$tools"' EXIT
ln -s "$shell" "$tools/vc-shell"
ln -s "$fixture" "$tools/vc-fixture"
status=0
for name in "$@"; do
  if ! RUN_CASE_OWN_HOME=1 sh "$(dirname "$0")/../run_case.sh" "$tools/vc-shell" "$cases/$name" jsonl; then
    echo "engine_cases: $name differs through vc-shell"
    status=1
  fi
done
exit $status
