#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, then builds and runs the whole suite twice: a
# normal build and one under AddressSanitizer and UndefinedBehaviorSanitizer.
# clang-tidy runs over the sources once, after the normal build; then each
# fuzz target runs for a bounded time (a Clang build of its own).
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for kind in release asan; do
  echo "== $kind build"
  bash scripts/build.sh "$kind"
  if [ "$kind" = release ]; then
    echo "== clang-tidy"
    bash scripts/tidy.sh || status=1
  fi
  echo "== $kind tests"
  (cd "build/$kind" && ctest --output-on-failure -j2) || status=1
done
echo "== fuzz targets"
bash scripts/fuzz.sh 45 || status=1
exit $status
