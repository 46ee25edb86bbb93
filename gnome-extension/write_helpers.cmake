# SPDX-License-Identifier: Apache-2.0
# Run at install time: the installed extension's helpers.json names the
# helpers where this installation puts them (the prefix is known only now).
# Set before it: peerlet_extension_dir, peerlet_bindir (both relative).
set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${peerlet_extension_dir}")
set(bin "${CMAKE_INSTALL_PREFIX}/${peerlet_bindir}")
file(WRITE "${dir}/helpers.json" "{\"helpers\": [\"${bin}/peerlet\", \"${bin}/pokelet\"]}\n")
message(STATUS "Installing: ${dir}/helpers.json")
