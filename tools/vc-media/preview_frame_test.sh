#!/bin/sh
# vc-media preview-frame on a grey 1080 x 1920 video: the header of the frame at
# 2.0 s, then the same frame with a red picture over the whole safe area; and
# two scrubs of it, whose rows of 1080 pixels the scaler stores past their end.
# Usage: preview_frame_test.sh VC_MEDIA
set -eu
tool=$1
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=c=gray:s=1080x1920:r=5:d=3 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p vc_media_preview.mp4
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=c=red:s=100x100 -frames:v 1 \
  vc_media_preview_red.png
printf '[{"output_start":{"num":0,"den":1},"source_start":{"num":0,"den":1},"source_end":{"num":3,"den":1}}]' \
  > vc_media_preview_plan.json
printf '{"items":{"images":[{"lane":1,"start_ms":0,"end_ms":5000,"frame":{"cx":5000,"cy":5000,"size":10000},"path":"vc_media_preview_red.png","width":100,"height":100}]}}' \
  > vc_media_preview_overlays.json

header='{"seq":0,"width":1080,"height":1920,"stride":4320,"format":"rgba8","color_space":"bt709","range":"full","output_pts_num":2,"output_pts_den":1,"is_opaque":true}'
test "$("$tool" preview-frame vc_media_preview.mp4 vc_media_preview_plan.json 2.0)" = "$header"
test "$(wc -c < preview.frame)" -eq $((4 + ${#header} + 1080 * 1920 * 4))

# Whether the pixel at (x, y) of preview.frame is the red of the picture
# (its colour conversion leaves red a little below 255).
red() {
  length=$(od -An -tu4 -N4 preview.frame | tr -d ' ')
  set -- $(od -An -tu1 -j $((4 + length + ($2 * 1080 + $1) * 4)) -N4 preview.frame)
  [ "$1" -gt 240 ] && [ "$2" -lt 10 ] && [ "$3" -lt 10 ] && [ "$4" -eq 255 ]
}
test "$("$tool" preview-frame vc_media_preview.mp4 vc_media_preview_plan.json 2.0 \
  --overlays vc_media_preview_overlays.json)" = "$header"
# 872 x 872 from (64, 414): its corners are red, the pixels just outside are not.
for corner in '64 414' '935 414' '64 1285' '935 1285'; do
  red $corner
done
for outside in '63 414' '936 414' '64 413' '935 1286'; do
  if red $outside; then exit 1; fi
done

out=$("$tool" preview-frame vc_media_preview.mp4 vc_media_preview_plan.json 2.0 --overlays missing.json) && exit 1
test "$out" = 'cannot open the overlays missing.json'

# glibc's heap checks end the process at once should a frame's pixels have
# been written past their buffer.
MALLOC_CHECK_=3 "$tool" scrub vc_media_preview.mp4 vc_media_preview_plan.json 0 1 > scrubbed.txt
test "$(tail -n 1 scrubbed.txt)" = 'decoders opened 1'
