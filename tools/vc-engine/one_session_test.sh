#!/bin/sh
# one_session_test.sh VC_ENGINE VC_FIXTURE CASES: one project, one session.
# Engine A opens a project and strikes a word; engine B is refused while A
# holds it, and opens it, with A's strike to undo, once A has closed it. An
# engine killed with -9 leaves the project free.
set -u
engine=$1
fixture=$2
cases=$3
work=$(mktemp -d) || exit 3
cd "$work" || exit 3
trap 'kill -9 $(jobs -p) 2>/dev/null; cd /; rm -rf "$work"' EXIT

fail() {
  echo "one_session_test: $*"
  exit 1
}

# Until FILE holds TEXT, for a minute at most (a loaded machine may be slow).
wait_for() {
  tries=0
  until grep -qF "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le 3000 ] || fail "no $2 in $1: $(cat "$1")"
    sleep 0.1
  done
}

open='{"id":1,"op":"openProject","path":"talk.vellumcast"}'
refused='{"id":1,"status":"err","error":{"code":"io","message":"project is already open in another window: talk.vellumcast"}}'
"$fixture" talk.vellumcast <"$cases/fixtures/four_words.json" || fail "no fixture"

# A reads its requests from a pipe that this script holds open.
mkfifo a_in
"$engine" <a_in >a_out 2>&1 &
a_pid=$!
exec 3>a_in
echo "$open" >&3
echo '{"id":2,"op":"applyCommand","command":{"kind":"DeleteWords","words":[2]},"origin":"text"}' >&3
wait_for a_out '{"id":2,"status":"ok"'

b=$(echo "$open" | timeout 300 "$engine" 2>&1)
[ "$b" = "$refused" ] || fail "a second engine opened a held project: $b"

echo '{"id":3,"op":"closeProject"}' >&3
exec 3>&-
wait "$a_pid" || fail "engine A failed: $(cat a_out)"
b=$(printf '%s\n' "$open" '{"id":2,"op":"getUndoState"}' | timeout 300 "$engine" 2>&1)
echo "$b" | grep -qF '{"id":1,"status":"ok"' || fail "no open after A closed: $b"
echo "$b" | grep -qF '"undo":{"can_undo":true,"can_redo":false}' || fail "A's strike is gone: $b"

mkfifo c_in
"$engine" <c_in >c_out 2>&1 &
c_pid=$!
exec 4>c_in
echo "$open" >&4
wait_for c_out '{"id":1,"status":"ok"'
kill -9 "$c_pid"
wait "$c_pid" 2>/dev/null
exec 4>&-
b=$(echo "$open" | timeout 300 "$engine" 2>&1)
[ "$b" = '{"id":1,"status":"ok","payload":{"kind":"ack"}}' ] || fail "not free after kill -9: $b"
echo "one project, one session: refused while held, free after a close and after kill -9"
