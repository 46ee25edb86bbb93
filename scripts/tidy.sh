#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs clang-tidy with the project's .clang-tidy over the programs' source
# files (and the headers they include), two files at a time. The tests and
# benchmarks are left out: each of their files parses GoogleTest and JSON
# headers again and would double the run for little gain. Needs build/release
# (scripts/build.sh release). Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd | sed 's/[][\.*^$+?(){}|]/\\&/g')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if run-clang-tidy -p build/release -j 2 -quiet \
    "^$root/(common|linux|peerlet|pokelet|wayland|x11)/.*\.cpp\$" >"$log" 2>&1; then
  echo "clang-tidy: no findings"
else
  grep -v '^clang-tidy-14 \|^\[[0-9]*/[0-9]*\]\|warnings generated\|^Suppressed\|^Use -header-filter\|NOLINT' "$log" || true
  exit 1
fi
