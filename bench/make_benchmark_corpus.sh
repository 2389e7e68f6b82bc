#!/bin/sh
# make_benchmark_corpus.sh [FOLDER]: makes the four benchmark recordings in
# FOLDER (the current folder by default) and prints each file's SHA-256 with
# its name. The program recognises them by those digests
# (shell/ipc_bench/corpus_table.cpp), so every argument below is fixed: lavfi
# sources with fixed seeds, one encoder thread, fixed encoder settings, no
# metadata and FFmpeg's bit-exact flags. The same FFmpeg and x264 builds
# (Debian 12's) give the same bytes on every run and machine; another build
# may give other bytes, and the digests must then be made again.
set -eu
out=${1:-.}
mkdir -p "$out"

ffmpeg_exact() {
  ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 "$@"
}

# Speech-like pink noise: syllable bursts of about a third of a second, with
# pauses every few seconds.
voice() {
  seconds=$1 seed=$2
  echo "anoisesrc=d=${seconds}:c=pink:r=48000:a=0.25:s=${seed},volume=volume='(0.55+0.45*sin(2*PI*t*3))*gt(sin(2*PI*t/7),-0.6)':eval=frame"
}

audio_only() {
  file=$1 seconds=$2 seed=$3
  ffmpeg_exact -f lavfi -i "$(voice "$seconds" "$seed")" -map_metadata -1 -ac 1 \
    -c:a aac -b:a 96k -fflags +bitexact -flags:a +bitexact "$out/$file"
}

with_video() {
  file=$1 seconds=$2 seed=$3 size=$4
  ffmpeg_exact -f lavfi -i "testsrc2=size=${size}:rate=25:duration=${seconds}" \
    -f lavfi -i "$(voice "$seconds" "$seed")" -map_metadata -1 -ac 1 \
    -c:v libx264 -preset veryfast -crf 28 -g 250 -pix_fmt yuv420p -x264-params threads=1 \
    -c:a aac -b:a 96k -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out/$file"
}

with_video talk-2min-360p.mp4 120 11 640x360
audio_only interview-5min.m4a 300 12
with_video lecture-10min-720p.mp4 600 13 1280x720
audio_only podcast-20min.m4a 1200 14

cd "$out"
sha256sum talk-2min-360p.mp4 interview-5min.m4a lecture-10min-720p.mp4 podcast-20min.m4a
