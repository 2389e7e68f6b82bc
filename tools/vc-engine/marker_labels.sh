#!/bin/sh
# marker_labels.sh VC_ENGINE CASES: the labels of the markers case's import as
# the project file's undo log holds them once the engine has closed it: one
# entry, one Compound of three labels. (The engine case shows the replies, the
# one event and the one undo.)
engine=$1
cases=$2
work=$(mktemp -d) || exit 3
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 3
PATH="$(dirname "$engine"):$PATH" CASES=$cases sh "$cases/markers.setup" >setup.log 2>&1 ||
  { cat setup.log; exit 3; }
import='{"id":1,"op":"importMarkers","path":"stream.csv","origin":"text"}'
labels="SELECT entry_id, kind, label.value FROM undo_log, json_each(undo_log.command_json) AS label ORDER BY entry_id, label.key"
printf '{"id":0,"op":"openProject","path":"talk.vellumcast"}\n%s\n' "$import" | "$engine" >/dev/null
read_labels() {
  python3 -c 'import sqlite3, sys
for row in sqlite3.connect(sys.argv[1]).execute(sys.argv[2]): print(*row, sep="|")' "$1" "$labels"
}
actual=$(read_labels talk.vellumcast)
expected=$(cat "$cases/markers.labels")
[ "$actual" = "$expected" ] && exit 0
printf 'expected:\n%s\nactual:\n%s\n' "$expected" "$actual"
exit 1
