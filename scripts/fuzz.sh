#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets with Clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time, starting
# from the sample inputs kept in fuzz/corpus. Exits non-zero when a target
# crashes, hangs or trips a sanitizer.
#   scripts/fuzz.sh [seconds per target] [target...]
# A unit counts as hung after 60 s, generous for a loaded machine. Crash
# inputs land in build/fuzz/findings; new corpus entries in
# build/fuzz/corpus (the seeds in the tree stay as they are).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(peerlet_line pokelet_line json_numbers request_reader text)
fi

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFUZZ=ON >/dev/null
cmake --build build/fuzz --target fuzz_targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build/fuzz/findings
status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s"
  # A pokelet line may be long (typed text); the others are kept small.
  max_len=4096
  [[ $target == json_numbers ]] && max_len=400
  if ! "build/fuzz/fuzz/fuzz_$target" "$corpus" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=60 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target-" \
      2> "build/fuzz/$target.log"; then
    tail -n 60 "build/fuzz/$target.log"
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "build/fuzz/$target.log" | tail -n 3
done
exit $status
