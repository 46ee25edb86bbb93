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
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server on a display number it picks itself.
Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset 5>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
echo "desktop: Xvfb on $DISPLAY, $size"

exec 6>&2 2>/dev/null  # quiet the X clients' chatter
# The desktop: a background, a terminal with text, a clock, a picture, and the host's window.
convert -seed 7 -size 640x400 plasma:fractal -gravity south -pointsize 28 -fill white \
  -annotate +0+20 'holiday.png' "$work/picture.png"
xterm -geometry 100x32+40+40 -fa Monospace -fs 11 -title 'build log' -hold \
  -e sh -c 'uname -srm; echo; ls -l /usr/share | head -25; echo; echo "make: all targets built"' &
pids+=($!)
xsetroot -solid '#3b6e8f'
xclock -geometry 260x260+1560+60 -update 1 &
pids+=($!)
display -geometry +900+100 -title holiday.png "$work/picture.png" &
pids+=($!)
xterm -class Quorvane -geometry 70x14+1000+640 -fa Monospace -fs 12 -title 'Quorvane agent' \
  -bg '#2b1055' -fg white -hold -e sh -c 'echo "Quorvane: the agent is looking at your screen"; echo "conversation history, API keys ..."' &
pids+=($!)
for class in XTerm XClock Display Quorvane; do
  for _ in $(seq 100); do
    xdotool search --onlyvisible --class "$class" >/dev/null 2>&1 && break
    sleep 0.1
  done
done
sleep 1
exec 2>&6
import -window root out/desktop.png

# The display id: FNV-1a of the RandR monitor's name (docs/protocol.md).
monitor=$(xrandr --listmonitors | awk 'NR==2 {print $NF}')
id=2166136261
for c in $(printf %s "$monitor" | od -An -tu1); do id=$(( ((id ^ c) * 16777619) & 0xffffffff )); done
echo "monitor \"$monitor\" is display $id"
echo

plan='{"id":1,"op":"plan_live_records","ownerPID":4242,"records":[{"pid":4242,"scName":"Quorvane"},{"pid":501,"scBundleId":"org.gnome.TextEditor","scName":"Text Editor"},{"pid":777,"localizedName":"Quorvane Helper","path":"/opt/Quorvane/helper"}],"after":[{"pid":501,"scBundleId":"org.gnome.TextEditor","scName":"Text Editor"}]}'
capture='{"id":2,"op":"capture","displayId":"'$id'","maxWidth":1920,"maxHeight":1200,"quality":60}'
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
