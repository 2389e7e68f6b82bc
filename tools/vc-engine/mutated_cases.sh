#!/bin/sh
# mutated_cases.sh VC-ENGINE VC-FIXTURE CASES: every request line of the cases,
# mutated in a fixed pseudo-random way (a byte dropped, doubled or replaced,
# the line cut short), run through vc-engine on a fixture project. It must end
# with status 0 and print only the four line forms (and the copied comments).
engine=$1
fixture=$2
cases=$3
work=$(mktemp -d) || exit 3
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 3
"$fixture" talk.vellumcast <"$cases/fixtures/four_words.json" || exit 3
cat "$cases"/*.jsonl | grep -v '^#' | awk 'BEGIN { srand(7) }
  NF == 0 { next }
  { print }
  {
    for (round = 0; round < 40; ++round) {
      line = $0
      at = int(rand() * length(line)) + 1
      kind = int(rand() * 4)
      if (kind == 0) line = substr(line, 1, at - 1) substr(line, at + 1)
      else if (kind == 1) line = substr(line, 1, at) substr(line, at)
      else if (kind == 2) line = substr(line, 1, at - 1) substr("{}[]\":,0-9aeu", int(rand() * 14) + 1, 1) substr(line, at + 1)
      else line = substr(line, 1, at)
      print line
    }
  }' >requests.jsonl
"$engine" <requests.jsonl >out.jsonl 2>err.txt
status=$?
if [ "$status" -ne 0 ]; then
  echo "vc-engine ended with status $status"
  tail -5 err.txt
  exit 1
fi
odd=$(grep -v -E '^(\{"malformed":|\{"rejected":|\{"event":|\{"frame":|\{"id":[0-9]+,"status":"(ok|err)")' out.jsonl | head -5)
if [ -n "$odd" ]; then
  echo "lines of no known form:"
  echo "$odd"
  exit 1
fi
echo "$(wc -l <requests.jsonl) requests, $(grep -c '"status"' out.jsonl) envelopes"
