#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Shows peerlet at work on a private X desktop: a terminal, a clock, a picture
# and a window of the host application "Quorvane", which the privacy policy
# hides. peerlet tells its version and the displays, then captures the
# desktop over a pipe; the image goes to out/capture.jpg, the desktop as it
# really is to out/desktop.png.
# Usage: scripts/demo.sh [WIDTHxHEIGHT]   (default 1920x1080)
set -Eeuo pipefail
cd "$(dirname "$0")/.."
size=${1:-1920x1080}
step="starting"
trap 'echo "demo: failed while ${step} (line $LINENO: $BASH_COMMAND)" >&2' ERR
step() {
  step=$1
  echo "== $1"
}

step "installing the Debian packages it needs (scripts/setup.sh)"
bash scripts/setup.sh
step "building peerlet and pokelet in build/release (tests and benchmarks: scripts/test.sh)"
bash scripts/build.sh release peerlet pokelet
peerlet=build/release/peerlet/peerlet
mkdir -p out
work=$(mktemp -d)
source scripts/desktop.sh
trap 'stop_desktop; rm -rf "$work"' EXIT

step "starting a private X desktop ($size) with four windows"
start_desktop "$size" "$work"
import -window root out/desktop.png

step "asking peerlet for its version and the displays"
printf '%s\n' '{"id":1,"op":"version"}' '{"id":2,"op":"displays"}' | "$peerlet" >"$work/discovery"
display_id=$(sed -n 2p "$work/discovery" | jq -r '.data.displays[] | select(.primary) | .displayId')
[[ -n $display_id ]] || { echo "demo: peerlet lists no display: $(cat "$work/discovery")" >&2; exit 1; }

step "capturing display $display_id (the desktop on $DISPLAY)"
plan='{"id":3,"op":"plan_live_records","ownerPID":4242,"records":[{"pid":4242,"scName":"Quorvane"},{"pid":501,"scBundleId":"org.gnome.TextEditor","scName":"Text Editor"},{"pid":777,"localizedName":"Quorvane Helper","path":"/opt/Quorvane/helper"}],"after":[{"pid":501,"scBundleId":"org.gnome.TextEditor","scName":"Text Editor"}]}'
capture='{"id":4,"op":"capture","displayId":"'$display_id'","maxWidth":1920,"maxHeight":1200,"quality":60}'
printf '%s\n%s\n%s\n%s\n' '{"id":1,"op":"version"}' '{"id":2,"op":"displays"}' "$plan" "$capture" \
  >"$work/requests"
"$peerlet" <"$work/requests" >"$work/responses"
echo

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
else
  step "checking the capture"
  echo "demo: peerlet returned no image: $(tail -n1 "$work/responses")" >&2
  exit 1
fi
