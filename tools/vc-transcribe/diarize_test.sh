#!/bin/sh
# diarize_test.sh VC_TRANSCRIBE: two espeak-ng voices taking turns give lines
# "start end speaker" with two speakers, and three when three are asked for.
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
espeak-ng -v en-us -p 30 -s 160 -w a.wav 'we started the project in the spring and it took longer than planned'
espeak-ng -v en-us+f3 -p 70 -s 160 -w b.wav 'that sounds familiar, what held you up'
ffmpeg -v error -nostdin -i a.wav -i b.wav -i a.wav -filter_complex \
  '[0]apad=pad_dur=0.5[a];[1]apad=pad_dur=0.5[b];[a][b][2]concat=n=3:v=0:a=1' talks.wav
"$tool" diarize talks.wav > found
if grep -vqE '^[0-9]+\.[0-9]{2} [0-9]+\.[0-9]{2} ([0-9]+|none)$' found; then
  echo "a line is not 'start end speaker':"; cat found; exit 1
fi
speakers=$(cut -d' ' -f3 found | sort -u | tr '\n' ' ')
[ "$speakers" = "0 1 " ] || { echo "speakers '$speakers', wanted '0 1 ':"; cat found; exit 1; }
"$tool" diarize talks.wav --speakers 3 > asked
asked=$(cut -d' ' -f3 asked | sort -u | tr '\n' ' ')
[ "$asked" = "0 1 2 " ] || { echo "asked for 3, got '$asked':"; cat asked; exit 1; }
if "$tool" diarize talks.wav --speakers 0 2>/dev/null; then echo "--speakers 0 was taken"; exit 1; fi
echo "ok"
