# SPDX-License-Identifier: Apache-2.0
# A private X desktop for the demo and the benchmarks; source it, then call
# start_desktop WIDTHxHEIGHT WORKDIR. It sets DISPLAY and DISPLAY_ID (the
# peerlet display id of its monitor) and adds its processes to the array
# desktop_pids, which stop_desktop ends, newest first.
desktop_pids=()

start_desktop() {
  local size=$1 work=$2
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset 5>"$work/display" 2>/dev/null &
  desktop_pids+=($!)
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$work/display")"
  local width=${size%x*} height=${size#*x}

  # A background, a terminal with text, a clock, a picture, and a window of
  # the host application "Quorvane" (hidden by the policy: its name).
  {
    xsetroot -solid '#3b6e8f'
    convert -seed 7 -size 640x400 plasma:fractal -gravity south -pointsize 28 -fill white \
      -annotate +0+20 'holiday.png' "$work/picture.png"
    xterm -geometry 100x32+40+40 -fa Monospace -fs 11 -title 'build log' -hold \
      -e sh -c 'uname -srm; echo; ls -l /usr/share | head -25; echo; echo "make: all targets built"' &
    desktop_pids+=($!)
    xclock -geometry 260x260+$((width - 360))+60 -update 1 &
    desktop_pids+=($!)
    display -geometry +900+100 -title holiday.png "$work/picture.png" &
    desktop_pids+=($!)
    xterm -class Quorvane -geometry 70x14+1000+$((height - 440)) -fa Monospace -fs 12 \
      -title 'Quorvane agent' -bg '#2b1055' -fg white -hold \
      -e sh -c 'echo "Quorvane: the agent is looking at your screen"; echo "conversation history, API keys ..."' &
    desktop_pids+=($!)
  } 2>/dev/null
  local class
  for class in XTerm XClock Display Quorvane; do
    for _ in $(seq 100); do
      xdotool search --onlyvisible --class "$class" >/dev/null 2>&1 && break
      sleep 0.1
    done
  done
  sleep 1

  # The display id: FNV-1a of the RandR monitor's name (docs/protocol.md).
  local monitor c
  monitor=$(xrandr --listmonitors | awk 'NR==2 {print $NF}')
  DISPLAY_ID=2166136261
  for c in $(printf %s "$monitor" | od -An -tu1); do
    DISPLAY_ID=$(( ((DISPLAY_ID ^ c) * 16777619) & 0xffffffff ))
  done
  export DISPLAY_ID
}

stop_desktop() {
  local i
  for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do kill "${desktop_pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  desktop_pids=()
}
