#!/bin/sh
# run_case.sh [--update] TOOL CASE [EXT]: runs TOOL on CASE.EXT (EXT json unless
# given), with the arguments in CASE.args when it exists, and compares what it
# prints on both streams, followed by a line "exit <status>", with CASE.expected.
# The tool runs in a fresh temporary folder, removed afterwards, so that a case
# may name files by relative paths. CASE.setup, when it exists, runs there first
# (sh, with TOOL's folder on PATH, so it may call vc-fixture, and CASES naming
# the folder of the cases; its output is shown only when it fails).
# A JSON string "fixture:NAME" in the input stands for the text of
# fixtures/NAME.json beside it, so that cases share their inputs. A case shows
# only what it is about through the tool's own arguments (vc-edit --show).
# The tool runs under a ten-minute cap, so that a hang fails the case; a loaded machine
# can be many times slower than a quiet one, so the cap stays far above any case.
# CASE.after, when it exists, runs there after the tool (sh); what it prints is
# compared too, so that a case can show the files the tool wrote.
# With RUN_CASE_OWN_HOME set, HOME and the XDG folders lie inside that folder
# (home/, home/.config, ...), so that a tool's preferences are the case's own.
# With RUN_CASE_REAL_CLOCK set, the dispatcher's long-hold lines are set aside:
# on the real clock a loaded machine brings them about, whatever the case does.
# --update writes CASE.expected instead; read the diff.
update=0
if [ "$1" = "--update" ]; then
  update=1
  shift
fi
tool=$1
case=$2
input="$case.${3:-json}"
fixtures=$(dirname "$case")/fixtures
args=""
[ -f "$case.args" ] && args=$(cat "$case.args")

work=$(mktemp -d) || exit 3
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 3
if [ -n "$RUN_CASE_OWN_HOME" ]; then
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
fi
if [ -f "$case.setup" ]; then
  if ! PATH="$(dirname "$tool"):$PATH" CASES=$(dirname "$case") sh "$case.setup" >"$work/.setup.log" 2>&1; then
    cat "$work/.setup.log"
    echo "run_case.sh: $case.setup failed"
    exit 3
  fi
fi

# Each "fixture:NAME" string becomes the lines of its file.
with_fixtures() {
  awk -v dir="$fixtures" '{
    while (match($0, /"fixture:[A-Za-z0-9_]+"/)) {
      name = substr($0, RSTART + 9, RLENGTH - 10)
      printf "%s", substr($0, 1, RSTART - 1)
      file = dir "/" name ".json"
      found = 0
      while ((getline line < file) > 0) { print line; found = 1 }
      close(file)
      if (!found) { print "run_case.sh: no fixture " file > "/dev/stderr"; exit 3 }
      $0 = substr($0, RSTART + RLENGTH)
    }
    print
  }' "$input"
}

# shellcheck disable=SC2086  # the arguments are split on purpose
actual=$(with_fixtures | timeout 600 "$tool" $args 2>&1; echo "exit $?")
if [ -n "$RUN_CASE_REAL_CLOCK" ]; then
  actual=$(printf '%s\n' "$actual" | grep -v "^\[dispatcher\] '[^']*' held the dispatcher mutex [0-9]* ms")
fi
if [ -f "$case.after" ]; then
  actual="$actual
$(sh "$case.after" 2>&1)"
fi
if [ "$update" -eq 1 ]; then
  printf '%s\n' "$actual" >"$case.expected"
  exit 0
fi
printf '%s\n' "$actual" | diff -u "$case.expected" -
