#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package from a release build without tests or
# benchmarks, and leaves it in out/:
#   bash scripts/package.sh && apt-get install ./out/peerlet-pokelet_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "== configuring build/package (Release, no tests)"
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
echo "== building"
cmake --build build/package
echo "== packaging"
out=$PWD/out
mkdir -p "$out"
(cd build/package && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls out/peerlet-pokelet_*.deb
