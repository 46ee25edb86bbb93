#!/usr/bin/env bash
# Shows peerlet at work: builds it and runs a planning exchange over a pipe.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release >/dev/null

request='{"id":1,"op":"plan_live_records","ownerPID":4242,"records":[{"pid":4242,"scName":"Quorvane"},{"pid":501,"scBundleId":"org.gnome.TextEditor","scName":"Text Editor"},{"pid":777,"localizedName":"Quorvane Helper","path":"/opt/Quorvane/helper"}],"after":[{"pid":501,"scBundleId":"org.gnome.TextEditor","scName":"Text Editor"}]}'
echo "> $request"
printf '%s\n' "$request" | build/release/peerlet/peerlet | sed 's/^/< /'
