#!/bin/sh
# no_network.sh TOOL CASES: runs TOOL over every CASES/NAME.jsonl (in a fresh
# folder prepared by NAME.setup, as run_case.sh does) under strace, and fails
# on any socket made or connected: every use of the network starts with one.
# The socket pair joining the tool to its own crash reporter is no network, and
# its sends stay unseen. A socket made by python3 first proves that the trace
# sees one.
tool=$1
cases=$2
work=$(mktemp -d) || exit 3
trap 'rm -rf "$work"' EXIT

trace() {  # trace FILE COMMAND...: the sockets COMMAND makes or connects, into FILE
  out=$1
  shift
  strace -f -qq -e trace=socket,connect -o "$out" "$@" >/dev/null 2>&1
}

trace "$work/control" python3 -c 'import socket; socket.socket()'
if ! grep -q socket "$work/control"; then
  echo "no_network.sh: strace saw no socket call of the control program"
  exit 3
fi

status=0
for input in "$cases"/*.jsonl; do
  name=$(basename "$input" .jsonl)
  mkdir "$work/$name" && cd "$work/$name" || exit 3
  [ -f "$cases/$name.setup" ] && sh "$cases/$name.setup" >/dev/null 2>&1
  trace "$work/$name.trace" "$tool" <"$input"
  if [ -s "$work/$name.trace" ]; then
    echo "$name: network calls:"
    cat "$work/$name.trace"
    status=1
  fi
done
exit $status
