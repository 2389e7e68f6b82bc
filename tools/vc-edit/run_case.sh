#!/bin/sh
# run_case.sh TOOL CASE: runs TOOL on CASE.json, with the arguments in CASE.args
# when it exists, and compares what it prints on both streams, followed by a
# line "exit <status>", with CASE.expected.
# run_case.sh --update TOOL CASE writes CASE.expected instead; read the diff.
update=0
if [ "$1" = "--update" ]; then
  update=1
  shift
fi
tool=$1
case=$2
args=""
[ -f "$case.args" ] && args=$(cat "$case.args")
# shellcheck disable=SC2086  # the arguments are split on purpose
actual=$("$tool" $args <"$case.json" 2>&1; echo "exit $?")
if [ "$update" -eq 1 ]; then
  printf '%s\n' "$actual" >"$case.expected"
  exit 0
fi
printf '%s\n' "$actual" | diff -u "$case.expected" -
