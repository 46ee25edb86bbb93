#!/usr/bin/env bash
# Shows peerlet at work on a private X desktop: a terminal, a clock, a picture
# and a window of the host application "Quorvane", which the privacy policy
# hides. peerlet captures the desktop over a pipe; the image goes to
# out/capture.jpg, the desktop as it really is to out/desktop.png.
# Usage: scripts/demo.sh [WIDTHxHEIGHT]   (default 1920x1080)
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1920x1080}
bash scripts/setup.sh
bash scripts/build.sh release >/dev/null
peerlet=build/release/peerlet/peerlet
mkdir -p out
work=$(mktemp -d)
source scripts/desktop.sh
trap 'stop_desktop; rm -rf "$work"' EXIT

start_desktop "$size" "$work"
echo "desktop: Xvfb on $DISPLAY, $size; monitor \"$(xrandr --listmonitors | awk 'NR==2 {print $NF}')\" is display $DISPLAY_ID"
import -window root out/desktop.png
echo

plan='{"id":1,"op":"plan_live_records","ownerPID":4242,"records":[{"pid":4242,"scName":"Quorvane"},{"pid":501,"scBundleId":"org.gnome.TextEditor","scName":"Text Editor"},{"pid":777,"localizedName":"Quorvane Helper","path":"/opt/Quorvane/helper"}],"after":[{"pid":501,"scBundleId":"org.gnome.TextEditor","scName":"Text Editor"}]}'
capture='{"id":2,"op":"capture","displayId":"'$DISPLAY_ID'","maxWidth":1920,"maxHeight":1200,"quality":60}'
printf '%s\n%s\n' "$plan" "$capture" >"$work/requests"
"$peerlet" <"$work/requests" >"$work/responses"

exec 3<"$work/requests" 4<"$work/responses"
while IFS= read -r request <&3 && IFS= read -r response <&4; do
  echo "> $request"
  # The base64 text shortened to its first characters.
  length=$(jq -r '.data.jpeg // "" | length' <<<"$response")
  echo "< $response" | sed -E 's/("jpeg":")([^"]{48})[^"]*"/\1\2…'"($length characters)"'"/'
  if [[ $(jq -r '.data.jpeg // empty' <<<"$response") != "" ]]; then
    jq -r '.data.jpeg' <<<"$response" | base64 -d >out/capture.jpg
  fi
  echo
done
if [[ -s out/capture.jpg ]]; then
  echo "out/capture.jpg: what peerlet saw ($(identify -format '%wx%h, %b' out/capture.jpg));"
  echo "out/desktop.png: the desktop as it is. The Quorvane window is black in the capture."
fi
