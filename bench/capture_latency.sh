#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Capture latency of a running peerlet (request line in to response line out)
# beside scrot, maim and ImageMagick's import on the same private desktop,
# at 1920x1080 and at 2560x1440 (which peerlet scales to 1920x1080), and the
# X11 backend's own share of a capture.
# Usage: bench/capture_latency.sh [RUNS]   (default 50)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-50}
bash scripts/setup.sh
bash scripts/build.sh release >/dev/null
work=$(mktemp -d)
source scripts/desktop.sh
trap 'stop_desktop; rm -rf "$work"' EXIT

# Median and max of a command run $runs times, whole process each time.
time_tool() {
  local name=$1; shift
  local i start end
  local -a ms=()
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${ms[@]}" | sort -n | awk -v name="$name" '
    { v[NR] = $1 } END { printf "%-9s                 median %7.2f ms  max %7.2f ms\n", name, v[int(NR / 2) + 1] / 1000, v[NR] / 1000 }'
}

for size in 1920x1080 2560x1440; do
  start_desktop "$size" "$work"
  echo "== $size desktop on $DISPLAY, $runs captures each"
  build/release/bench/capture_latency build/release/peerlet/peerlet "$DISPLAY_ID" "$runs"
  build/release/bench/x11_port_timing "$runs"
  time_tool scrot scrot -o "$work/shot.png"
  time_tool maim maim "$work/shot.png"
  time_tool import import -window root "$work/shot.png"
  stop_desktop
done
