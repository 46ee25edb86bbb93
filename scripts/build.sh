#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds one flavour, everything or the targets named:
#   scripts/build.sh release|asan [TARGET...]
# These are the project's own builds: warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  # The benchmarks run in release builds only.
  asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DPEERLET_POKELET_BUILD_BENCHMARKS=OFF) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -G Ninja -DPEERLET_POKELET_WERROR=ON "${flags[@]}" >/dev/null
if (($#)); then
  cmake --build "build/$kind" --target "$@"
else
  cmake --build "build/$kind"
fi
