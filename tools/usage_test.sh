#!/bin/sh
# usage_test.sh TOOL...: each tool prints its usage on standard output and
# exits 0 for --help, and prints it on standard error and exits 2 for an
# argument it does not know.
failed=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for tool in "$@"; do
  name=$(basename "$tool")
  "$tool" --help >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  if [ "$status" -ne 0 ] || [ ! -s "$scratch/out" ] || [ -s "$scratch/err" ]; then
    echo "$name --help: exit $status, $(wc -c <"$scratch/out") bytes out, $(wc -c <"$scratch/err") bytes err"
    failed=1
  fi
  "$tool" --no-such-option >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  if [ "$status" -ne 2 ] || [ -s "$scratch/out" ] || ! grep -q '^usage: ' "$scratch/err"; then
    echo "$name --no-such-option: exit $status, $(wc -c <"$scratch/out") bytes out, stderr:"
    sed 's/^/    /' "$scratch/err"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "$# tools keep the usage convention"
exit "$failed"
