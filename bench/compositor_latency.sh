#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Capture latency of a running peerlet on the same private 1920x1080 desktop
# without a compositing manager (the screen is read as it is) and with picom
# (the image is composed from the windows' own pixmaps), in one run, and the
# ratio of the medians. Given another peerlet program (one built from an
# earlier commit), it is timed with picom too, taking turns with this one.
# Usage: bench/compositor_latency.sh [RUNS] [REFERENCE_PEERLET]   (default 50)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-50}
reference=${2:-}
bash scripts/setup.sh
bash scripts/build.sh release >/dev/null
work=$(mktemp -d)
source scripts/desktop.sh
trap 'stop_desktop; rm -rf "$work"' EXIT

median() { sed -n 's/.*median *\([0-9.]*\) ms.*/\1/p'; }

start_desktop 1920x1080 "$work"
echo "== 1920x1080 desktop on $DISPLAY, $runs captures each"
plain=$(build/release/bench/capture_latency build/release/peerlet/peerlet "$DISPLAY_ID" "$runs")
echo "without compositor: $plain"
picom --config /dev/null --backend xrender --shadow --fading >/dev/null 2>&1 &
desktop_pids+=($!)
# Until picom owns its selection, captures read the screen as before; wait
# for it (asked through Xlib), then a moment for it to redirect the windows.
compositor_runs() {
  python3 - <<'PY'
import ctypes, ctypes.util, sys
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_WM_CM_S0", 0)) else 1)
PY
}
for _ in $(seq 200); do compositor_runs && break; sleep 0.05; done
compositor_runs || { echo "picom did not start" >&2; exit 1; }
# picom's first frames (shadows made, windows faded in) keep the server
# busy for a while: a warm-up run that is not counted.
build/release/bench/capture_latency build/release/peerlet/peerlet "$DISPLAY_ID" "$runs" >/dev/null
composed=$(build/release/bench/capture_latency build/release/peerlet/peerlet "$DISPLAY_ID" "$runs")
echo "with picom:         $composed"
awk -v a="$(median <<<"$plain")" -v b="$(median <<<"$composed")" \
  'BEGIN { printf "median with picom / without: %.2f\n", b / a }'
if [[ -n $reference ]]; then
  # Two turns each, this peerlet and the reference on the same desktop, so
  # that a busy machine slows both alike.
  for turn in 1 2; do
    ours=$(build/release/bench/capture_latency build/release/peerlet/peerlet "$DISPLAY_ID" "$runs")
    theirs=$(build/release/bench/capture_latency "$reference" "$DISPLAY_ID" "$runs")
    echo "turn $turn with picom, this:      $ours"
    echo "turn $turn with picom, reference: $theirs"
    awk -v a="$(median <<<"$theirs")" -v b="$(median <<<"$ours")" \
      'BEGIN { printf "median this / reference: %.2f\n", b / a }'
  done
fi
